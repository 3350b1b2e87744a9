/*
 * Builds the dark look in three layers: a process-wide style and palette, style sheets whose rules
 * match dynamic properties, and small helpers that create widgets or adjust single ones. The
 * helpers keep no state of their own; what they decide is stored on the widget as a font, name,
 * property or size policy, and the sheets read the properties from there. make_screen_column
 * builds on padded and make_label, and make_button on button_text and set_button_width. A property
 * has to be set before the widget is first polished, or be followed by a repolish, as set_current
 * does.
 */
#include "app/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace theme {

// The application takes ownership of the style object. The palette is installed after the style
// because a change of style can bring its own colours with it.
void apply_dark_fusion(QApplication& application) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    const QColor window(QStringLiteral("#242424"));
    const QColor text(TEXT.toString());
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(QStringLiteral("#343638")));
    palette.setColor(QPalette::AlternateBase, QColor(QStringLiteral("#2b2b2b")));
    palette.setColor(QPalette::ToolTipBase, QColor(QStringLiteral("#2b2b2b")));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#7a7f85")));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(QStringLiteral("#1f538d")));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(ACCENT.toString()));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(QStringLiteral("#4da6ff")));
    // The two-argument setColor above writes a role for every colour group, Disabled included.
    // These three therefore have to come after it, or the dimmed colours would be overwritten by
    // the normal text colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(QStringLiteral("#6b6b6b")));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QStringLiteral("#9a9a9a")));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#6b6b6b")));
    application.setPalette(palette);
}

// Order matters between rules of equal weight: an attribute test and a state such as :hover count
// the same, and the later rule wins. The nav rule for current="true" follows the one for :hover,
// so the current entry keeps #1f6aa5 under the mouse. Likewise a role's background beats the
// general :disabled one above it, which is why "reconnect" has a :disabled rule of its own.
QString window_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background: #1f538d; color: #DCE4EE; border: none; border-radius: 6px;
              padding: 5px 12px; }
QPushButton:hover { background: #14375e; }
QPushButton:disabled { background: #2c4a6b; color: #9a9a9a; }
QPushButton[role="nav"] { background: transparent; color: #e5e5e5; text-align: left;
                          padding: 0 12px; }
QPushButton[role="nav"]:hover { background: #4d4d4d; }
QPushButton[role="nav"][current="true"] { background: #1f6aa5; }
QPushButton[role="lang"] { background: transparent; border: none; padding: 0; }
QPushButton[role="lang"]:hover { background: #1a5a90; }
QPushButton[role="lang"][current="true"] { background: #1f6aa5; border: 1px solid #5a9fd6; }
QPushButton[role="reconnect"] { background: #2d6a2d; }
QPushButton[role="reconnect"]:hover { background: #1e4d1e; }
QPushButton[role="reconnect"]:disabled { background: #2a452a; }
QPushButton[role="danger"] { background: red; }
QPushButton[role="danger"]:hover { background: darkred; }
QPushButton[role="stop"] { background: #8B4000; }
QPushButton[role="stop"]:hover { background: #5c2900; }
QPushButton[role="primary"] { background: #1a73e8; }
QPushButton[role="primary"]:hover { background: #1557b0; }
QPushButton[small="true"] { padding: 0; border-radius: 5px; }
QFrame[role="sidebar"] { background: #2b2b2b; }
QFrame[role="main"] { background: #1a1a1a; }
QWidget[role="login_frame"] { background: #0d1117; }
QScrollArea, QScrollArea > QWidget > QWidget[role="scroll_content"] { background: transparent;
                                                                     border: none; }
QFrame[role="login_card"] { background: #161b22; border: 1px solid #30363d; border-radius: 16px; }
QFrame[role="help_card"] { background: #1a2035; border: 1px solid #2a3555; border-radius: 12px; }
QFrame[role="stat_card"], QFrame[role="card"] { background: #2b2b2b; border-radius: 12px; }
QFrame[role="table_card"] { background: #2b2b2b; border-radius: 10px; }
QTabWidget[role="tabs"]::pane { background: #2b2b2b; border: none; border-radius: 12px; }
QTabWidget[role="tabs"] > QStackedWidget > QWidget { background: transparent; }
QTabWidget[role="tabs"]::tab-bar { left: 12px; }
QTabBar::tab { background: #343638; color: #DCE4EE; border: none; padding: 6px 16px;
               margin-right: 4px; border-top-left-radius: 6px; border-top-right-radius: 6px; }
QTabBar::tab:hover:!selected { background: #4d4d4d; }
QTabBar::tab:selected { background: #1f538d; }
QFrame[role="about_card"] { background: #2b2b2b; border: 1px solid #30363d; border-radius: 14px; }
QFrame[role="about_separator"] { background: #2a3040; border: none; }
QFrame[role="about_row"] { background: transparent; border: none; }
QLineEdit { background: #343638; color: #DCE4EE; border: 2px solid #565B5E; border-radius: 6px;
            padding: 0 8px; selection-background-color: #1f6aa5; }
QLineEdit[role="login_entry"] { background: #0d1117; border-color: #30363d; }
QLineEdit:focus { border-color: #1f6aa5; }
QCheckBox { spacing: 8px; }
QComboBox { background: #1f538d; color: #DCE4EE; border: none; border-radius: 6px;
            padding: 4px 8px; }
QComboBox:hover { background: #14375e; }
QComboBox QAbstractItemView { background: #2b2b2b; color: #DCE4EE;
                              selection-background-color: #1f6aa5; }
QProgressBar { background: #4A4D50; border: none; border-radius: 4px; max-height: 8px; }
QProgressBar::chunk { background: #1f538d; border-radius: 4px; }
QScrollBar:vertical { background: #2b2b2b; width: 12px; margin: 0; border: none; }
QScrollBar:horizontal { background: #2b2b2b; height: 12px; margin: 0; border: none; }
QScrollBar::handle { background: #4A4D50; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::handle:hover { background: #5f6367; }
QScrollBar::handle:pressed { background: #1f6aa5; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMessageBox QLabel { color: #DCE4EE; }
QMessageBox QPushButton { min-width: 80px; }
)");
}

QString treeview_style_sheet() {
    return QStringLiteral(R"(
QTreeView { background: #2b2b2b; color: white; border: none; font-family: "Segoe UI";
            font-size: 10pt; outline: 0; }
QTreeView::item { height: 26px; background: #2b2b2b; color: white; }
QTreeView::item:selected { background: #1f6aa5; color: white; }
QHeaderView::section { background: #1f538d; color: white; font-family: "Segoe UI";
                       font-size: 10pt; font-weight: bold; border: none; padding: 3px 6px; }
)");
}

// Starts from the application's font, so family and other traits carry over; the pixel size
// replaces its point size. Qt ignores a size of zero or less.
QFont pixel_font(int pixels, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Replaces the widget's whole own style sheet: GRAY60 gives "color: #999999;". Repeated calls
// don't pile up, but any other rule set directly on the widget is lost. Without a selector the
// colour also reaches child widgets.
void set_text_color(QWidget* widget, QStringView color) {
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

// Only stores the property. A widget that is already styled keeps its old look, so call this while
// building it.
void set_role(QWidget* widget, const char* role) {
    widget->setProperty("role", QString::fromLatin1(role));
}

void set_current(QWidget* widget, bool current) {
    widget->setProperty("current", current);
    // Qt doesn't match property selectors again when a property changes; dropping and reapplying
    // the style makes it do so. The bool compares as the text "true" in the sheet.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void retain_size_when_hidden(QWidget* widget) {
    // sizePolicy() returns a copy, so the changed policy must be written back. Its other settings
    // stay as they were.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// "R&D" becomes "R&&D", which Qt draws as "R&D". Apply it once only: a second pass would double
// the signs again and show two.
QString button_text(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

QLabel* make_label(const QString& text, int pixels, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixel_font(pixels, bold));
    // Labels show server and user text too (errors, folder names, addresses): never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The name is copied now, so a caption whose text changes later needs another call.
QLabel* caption_for(QLabel* caption, QWidget* field) {
    caption->setBuddy(field);
    field->setAccessibleName(caption->text());
    return caption;
}

// Pass the raw text: escaping happens here, and the accessible name gets the unescaped form, so a
// screen reader doesn't meet a doubled "&".
QPushButton* make_button(const QString& text, const QString& name, QWidget* parent, int width) {
    auto* button = new QPushButton(button_text(text), parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    if (width > 0) set_button_width(button, width);
    return button;
}

// With width 120, a size hint of 90 gives a button of 120 and a hint of 150 gives 150, as long as
// the row has room. The vertical policy is left alone.
void set_button_width(QPushButton* button, int width) {
    // A fixed policy keeps the button at its size hint (the text with the style's padding)
    // widened to the minimum, whatever room the row has.
    button->setMinimumWidth(width);
    button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
}

// The returned layout has no parent yet: the caller must add it to another layout or set it on a
// widget, which then owns it. An empty alignment lets the widget fill the cell inside the margins.
QVBoxLayout* padded(QWidget* widget, QMargins margins, Qt::Alignment alignment) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    return box;
}

// Installs the column on the screen, which must not have a layout yet. The caller appends the
// content below the title.
QVBoxLayout* make_screen_column(QWidget* screen, const QString& title, QMargins title_margins) {
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(padded(make_label(title, 22, true, screen), title_margins, Qt::AlignLeft));
    return column;
}

}  // namespace theme
