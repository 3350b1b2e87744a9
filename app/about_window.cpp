/*
 * Builds a fixed-size dialog from top to bottom: title, version, a card of label and value rows, a
 * footer and a button, with each text looked up by key in the given language. The constructor does
 * all the work, and later input is handled by the child widgets alone. A link row hands the text
 * it displays to the opener that url_opener() holds at that moment, so an opener replaced while
 * the window is open takes effect on the next click or key press.
 */
#include "app/about_window.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/theme.h"
#include "text/translations.h"

namespace {

// Both keys serve twice: to look up the text, and as the object name of the label that shows it.
struct AboutRow {
    const char16_t* label_key;
    const char16_t* value_key;
    // Makes the value a LinkLabel; its translated text is then the address itself, so it has to be
    // one that QUrl can parse.
    bool link;
};

// Table order is screen order. Five entries give four separators, as the first row has none above
// it.
constexpr AboutRow ABOUT_ROWS[] = {
    {u"about_dev_label", u"about_dev", false},         {u"about_job_label", u"about_job", false},
    {u"about_country_label", u"about_country", false}, {u"about_web_label", u"about_web", true},
    {u"about_mail_label", u"about_mail", false},
};

// A value that opens its own text as a web address on a click with the left button, or on
// Enter or Space once Tab has reached it.
class LinkLabel : public QLabel {
public:
    // A plain QLabel takes no keyboard focus, so without this policy Tab would skip the link and
    // the key handler would never run.
    LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acting on the release lets the user back out by dragging off the label first. The label
        // fills the rest of its row, so the blank space to the right of the address counts as a
        // hit too.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            AboutWindow::url_opener()(QUrl(text()));
        }
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            AboutWindow::url_opener()(QUrl(text()));
            // The event stays accepted and ends here. Passed on, Enter would reach the dialog and
            // press its default button, closing the window.
            return;
        }
        QLabel::keyPressEvent(event);
    }
    // A label draws no focus frame: the underline shows where Tab is.
    void focusInEvent(QFocusEvent* event) override {
        set_underline(true);
        QLabel::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        set_underline(false);
        QLabel::focusOutEvent(event);
    }

private:
    void set_underline(bool underline) {
        // Starts from the current font, so the size and weight set by plain_label survive the
        // change.
        QFont face = font();
        face.setUnderline(underline);
        setFont(face);
    }
};

// Styles the label it is given and returns the same pointer, so creation and styling fit in one
// expression. An empty color leaves the text color alone.
QLabel* plain_label(QLabel* label, const QString& object_name, int pixels, bool bold,
                    QStringView color) {
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::pixel_font(pixels, bold));
    if (!color.isEmpty()) theme::set_text_color(label, color);
    return label;
}

}  // namespace

// The reference is to one opener shared by the whole process: assigning to it changes every
// window's links. It must hold a callable, since the link calls it without checking.
AboutWindow::UrlOpener& AboutWindow::url_opener() {
    static UrlOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

AboutWindow::AboutWindow(QStringView lang, QWidget* parent) : QDialog(parent) {
    // The build's version, the one that --version and the package show.
    const auto text = [lang](QStringView key) {
        // lang is captured as a view, which is enough because the lambda is called only while the
        // constructor runs.
        return translations::t(lang, key, {{u"version", QStringLiteral(POSTRAKE_VERSION)}});
    };
    setObjectName(QStringLiteral("about_window"));
    // Closing deletes the object, so it must be created with new, never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(text(u"about_title"));
    setFixedSize(480, 560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel* title = plain_label(new QLabel(text(u"app_title"), this),
                                QStringLiteral("about_app_title"), 20, true, {});
    column->addLayout(theme::padded(title, QMargins(0, 28, 0, 4), Qt::AlignHCenter));
    QLabel* version = plain_label(new QLabel(text(u"about_version"), this),
                                  QStringLiteral("about_version"), 11, false, theme::GRAY60);
    column->addLayout(theme::padded(version, QMargins(0, 0, 0, 20), Qt::AlignHCenter));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("about_card"));
    theme::set_role(card, "about_card");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    bool first = true;
    QList<QLabel*> captions;
    for (const AboutRow& entry : ABOUT_ROWS) {
        if (!first) {
            auto* separator = new QFrame(card);
            theme::set_role(separator, "about_separator");
            separator->setFixedHeight(1);
            rows->addWidget(separator);
        }
        first = false;
        auto* row = new QFrame(card);
        theme::set_role(row, "about_row");
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(16, 12, 16, 12);
        cells->setSpacing(12);
        const QString label_key = QString::fromUtf16(entry.label_key);
        const QString value_key = QString::fromUtf16(entry.value_key);
        QLabel* caption =
            plain_label(new QLabel(text(label_key), row), label_key, 11, false, theme::GRAY55);
        captions.append(caption);
        cells->addWidget(caption, 0, Qt::AlignLeft | Qt::AlignVCenter);
        QLabel* value =
            entry.link ? new LinkLabel(text(value_key), row) : new QLabel(text(value_key), row);
        plain_label(value, value_key, 13, true, entry.link ? u"#1a73e8" : QStringView());
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (entry.link) value->setCursor(Qt::PointingHandCursor);
        // Stretch 1 gives the value all the width the caption leaves.
        cells->addWidget(value, 1);
        rows->addWidget(row);
    }
    // Every row is a layout of its own: captions as wide as the widest put the values in one
    // column.
    int caption_width = 0;
    for (QLabel* caption : captions) {
        // The hint depends on the font, so it is read after plain_label has set it. Hints of 60,
        // 85 and 70 give 85.
        caption_width = std::max(caption_width, caption->sizeHint().width());
    }
    // With a width of 85, each value starts at 16 + 85 + 12 = 113 pixels: margin, caption,
    // spacing.
    for (QLabel* caption : captions) caption->setFixedWidth(caption_width);
    column->addLayout(theme::padded(card, QMargins(20, 0, 20, 0)));

    QLabel* footer = plain_label(new QLabel(text(u"about_footer"), this),
                                 QStringLiteral("about_footer"), 11, false, theme::GRAY55);
    footer->setAlignment(Qt::AlignCenter);
    column->addLayout(theme::padded(footer, QMargins(0, 18, 0, 8), Qt::AlignHCenter));

    auto* close = new QPushButton(theme::button_text(text(u"close")), this);
    close->setObjectName(QStringLiteral("about_close_btn"));
    close->setFixedWidth(140);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    column->addLayout(theme::padded(close, QMargins(0, 0, 0, 24), Qt::AlignHCenter));
    // Takes up the height left over in the fixed 560 pixels, so the parts above stay packed at the
    // top.
    column->addStretch(1);
}
