#pragma once

#include <QFont>
#include <QMargins>
#include <QString>
#include <QStringView>

class QApplication;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The dark look: Fusion with a dark palette and a blue accent, plus style sheets for the
// rounded cards and the button colours. Widgets pick their rules through the dynamic property
// "role"; a button that marks the current choice has the property "current".
namespace theme {

// Named colours in their dark-mode values.
inline constexpr QStringView ACCENT = u"#1f6aa5";  // current entry, selected rows
inline constexpr QStringView TEXT = u"#DCE4EE";    // default text
inline constexpr QStringView GRAY60 = u"#999999";  // status lines, captions
inline constexpr QStringView GRAY70 = u"#b3b3b3";
inline constexpr QStringView GRAY55 = u"#8c8c8c";
inline constexpr QStringView ERROR_RED = u"#ff0000";
inline constexpr QStringView SUCCESS_GREEN = u"#00c000";

// The toolkit's default button height.
inline constexpr int BUTTON_HEIGHT = 28;

// Fusion, the dark palette and the blue accent for the whole process.
void apply_dark_fusion(QApplication& application);

// The rules of the main window, without the table style.
QString window_style_sheet();
// The look of every table view.
QString treeview_style_sheet();

QFont pixel_font(int pixels, bool bold = false);
void set_text_color(QWidget* widget, QStringView color);
void set_role(QWidget* widget, const char* role);
// Sets "current" and applies the rules that depend on it.
void set_current(QWidget* widget, bool current);
// Keeps the widget's place in its layout while it is hidden.
void retain_size_when_hidden(QWidget* widget);

// Buttons and check boxes read "&" as a shortcut marker; this text shows it as itself.
QString button_text(QString text);

QLabel* make_label(const QString& text, int pixels, bool bold, QWidget* parent);
// A button named name that shows text and is read out by it; width 0 leaves the width free.
QPushButton* make_button(const QString& text, const QString& name, QWidget* parent, int width = 0);
// The button is width wide, or as wide as its text needs when that is more: a longer
// translation widens the button instead of being cut.
void set_button_width(QPushButton* button, int width);
// Ties a caption to the field beside or above it: a screen reader names the field by the
// caption's text. Returns the caption.
QLabel* caption_for(QLabel* caption, QWidget* field);

// The outer spacing of a widget in its cell.
QVBoxLayout* padded(QWidget* widget, QMargins margins, Qt::Alignment alignment = {});

// A screen's one stretching column, opened by its title (22 px bold) with the given spacing.
QVBoxLayout* make_screen_column(QWidget* screen, const QString& title, QMargins title_margins);

}  // namespace theme
