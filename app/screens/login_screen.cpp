/*
 * Builds the sign-in form as one scrollable column: logo, titles, login card, status line and help
 * card. It does no signing in itself. The login button and Enter in the password field both lead
 * to login_requested, after which the typed values can be read through the accessors and the
 * outcome shown with show_status. The accessors rely on widgets that the constructor creates
 * through make_login_card.
 */
#include "app/screens/login_screen.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/screen_host.h"
#include "app/theme.h"

namespace {

constexpr int CARD_WIDTH = 420;
// The card's width less its side margins: 420 - 2 * 28 = 364. Change one of the three and the
// fields no longer fill the card exactly.
constexpr int FIELD_WIDTH = 364;

// Takes the finished field, so a caller has to create the entry before its label even though the
// label is placed above it.
QLabel* make_field_label(const QString& text, QWidget* field, QWidget* parent) {
    QLabel* label = theme::make_label(text, 12, true, parent);
    theme::set_text_color(label, theme::GRAY70);
    return theme::caption_for(label, field);
}

QLineEdit* make_entry(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    theme::set_role(entry, "login_entry");
    entry->setPlaceholderText(placeholder);
    entry->setFixedSize(FIELD_WIDTH, 40);
    entry->setFont(theme::pixel_font(13));
    return entry;
}

}  // namespace

// base_dir_ is set in the initializer list because make_logo reads it while the form is being
// built. The card builders are handed the host as a parameter.
LoginScreen::LoginScreen(ScreenHost& host, QWidget* parent)
    : QWidget(parent), base_dir_(host.base_dir()) {
    theme::set_role(this, "login_frame");
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so the centred column stays centred when the
    // window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only a frame around the form: Tab goes straight to the fields, which the area scrolls to.
    scroll->setFocusPolicy(Qt::NoFocus);
    // An unfilled viewport lets the background of the login frame show through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    theme::set_role(content, "scroll_content");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 15, 0, 15);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    column->addWidget(make_logo(), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QLabel* title = theme::make_label(host._t(u"app_title"), 26, true, content);
    theme::set_text_color(title, u"#ffffff");
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(3);
    QLabel* subtitle = theme::make_label(host._t(u"login_subtitle"), 12, false, content);
    theme::set_text_color(subtitle, theme::GRAY60);
    column->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(make_login_card(host), 0, Qt::AlignHCenter);
    column->addSpacing(8);

    login_status_ = theme::make_label(QString(), 12, false, content);
    login_status_->setObjectName(QStringLiteral("login_status"));
    login_status_->setAlignment(Qt::AlignCenter);
    login_status_->setWordWrap(true);
    login_status_->setFixedWidth(CARD_WIDTH);
    // Called with no text just to give the line its neutral colour; login_status_ must already be
    // set.
    show_status(QString(), Tone::Neutral);
    column->addWidget(login_status_, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(make_help_card(host), 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Done last, once the content has its layout and children; the scroll area takes ownership of
    // the widget.
    scroll->setWidget(content);
}

QString LoginScreen::typed_email() const {
    return email_entry_->text().trimmed();
}

// App passwords are often shown and pasted in groups, so the spaces inside go as well: " abcd efgh
// ijkl mnop " becomes "abcdefghijklmnop". Trimming also drops tabs and line ends, but only at the
// two ends.
QString LoginScreen::typed_password() const {
    return pass_entry_->text().trimmed().remove(u' ');
}

bool LoginScreen::remember_checked() const {
    return remember_var_->isChecked();
}

void LoginScreen::set_remember(bool remember) {
    remember_var_->setChecked(remember);
}

// An empty argument leaves its field as it is, so this can fill one field alone but cannot clear
// one.
void LoginScreen::fill(const QString& email, const QString& password) {
    if (!email.isEmpty()) email_entry_->setText(email);
    if (!password.isEmpty()) pass_entry_->setText(password);
}

// Any tone other than Failure and Success gets the grey. Text and colour are set together, so no
// colour is left over from an earlier message.
void LoginScreen::show_status(const QString& text, Tone tone) {
    login_status_->setText(text);
    theme::set_text_color(login_status_, tone == Tone::Failure   ? theme::ERROR_RED
                                         : tone == Tone::Success ? theme::SUCCESS_GREEN
                                                                 : theme::GRAY60);
}

// An image that is missing or cannot be decoded loads as null, and a coloured letter takes its
// place at the same size.
QWidget* LoginScreen::make_logo() {
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    // The picture is scaled to 72 by 72 whatever its proportions, which leaves 4 pixels free on
    // each side of the 80-pixel label.
    logo->setFixedSize(80, 80);
    logo->setAlignment(Qt::AlignCenter);
    const QImage image(QDir(base_dir_).filePath(QStringLiteral("gmail_icon.png")));
    if (!image.isNull()) {
        // Smooth (bilinear with mipmapping) is Qt's stand-in for Lanczos resampling.
        logo->setPixmap(QPixmap::fromImage(
            image.scaled(72, 72, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    } else {
        logo->setText(QStringLiteral("M"));
        logo->setFont(theme::pixel_font(36, true));
        theme::set_text_color(logo, u"#EA4335");
    }
    return logo;
}

// Creates the email, password and remember widgets that the accessors and fill() use without a
// null check, so it has to run in the constructor.
QWidget* LoginScreen::make_login_card(ScreenHost& host) {
    auto* card = new QFrame(this);
    theme::set_role(card, "login_card");
    card->setFixedWidth(CARD_WIDTH);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(0);

    email_entry_ = make_entry(QStringLiteral("email_entry"), host._t(u"email_placeholder"), card);
    column->addWidget(make_field_label(host._t(u"email_label"), email_entry_, card));
    column->addSpacing(3);
    column->addWidget(email_entry_);
    column->addSpacing(14);  // 10 below the field, 4 above the next label
    pass_entry_ = make_entry(QStringLiteral("pass_entry"), host._t(u"pass_placeholder"), card);
    column->addWidget(make_field_label(host._t(u"pass_label"), pass_entry_, card));
    column->addSpacing(3);
    // Password echo masks the input; the style below makes the mask character code 42, an
    // asterisk.
    pass_entry_->setEchoMode(QLineEdit::Password);
    // Set on the field itself: the field reads its password character when its own style changes.
    pass_entry_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Enter submits from the password field only; the email field has no such connection.
    connect(pass_entry_, &QLineEdit::returnPressed, this, &LoginScreen::login_requested);
    column->addWidget(pass_entry_);
    column->addSpacing(10);

    remember_var_ = new QCheckBox(theme::button_text(host._t(u"remember_me")), card);
    remember_var_->setObjectName(QStringLiteral("remember_var"));
    remember_var_->setFont(theme::pixel_font(12));
    theme::set_text_color(remember_var_, theme::GRAY70);
    column->addWidget(remember_var_);
    column->addSpacing(14);

    auto* login = new QPushButton(theme::button_text(host._t(u"login_btn")), card);
    login->setObjectName(QStringLiteral("login_btn"));
    theme::set_role(login, "primary");
    login->setFixedSize(FIELD_WIDTH, 42);
    login->setFont(theme::pixel_font(14, true));
    login->setCursor(Qt::PointingHandCursor);
    connect(login, &QPushButton::clicked, this, &LoginScreen::login_requested);
    column->addWidget(login);
    return card;
}

// The steps for getting an app password, with a button that opens the page for it. No widget from
// this card is kept in a member, as nothing here changes later.
QWidget* LoginScreen::make_help_card(ScreenHost& host) {
    auto* card = new QFrame(this);
    theme::set_role(card, "help_card");
    card->setFixedWidth(CARD_WIDTH);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 12, 18, 8);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    QLabel* title = theme::make_label(host._t(u"help_title"), 12, true, card);
    theme::set_text_color(title, u"#4da6ff");
    header->addWidget(title);
    header->addStretch(1);
    auto* create = new QPushButton(theme::button_text(host._t(u"help_create")), card);
    create->setObjectName(QStringLiteral("help_create"));
    theme::set_role(create, "primary");
    create->setProperty("small", true);  // no padding: the text needs all of 24 pixels
    create->setFixedSize(60, 24);
    create->setFont(theme::pixel_font(11));
    create->setCursor(Qt::PointingHandCursor);
    // Hands the address to the desktop, which opens it in the user's default browser and not
    // inside the app.
    connect(create, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(APP_PASSWORD_PAGE.toString())); });
    header->addWidget(create);
    column->addLayout(header);
    column->addSpacing(3);

    // The order of the keys is the order on screen. One pixel before and one after each step puts
    // two between neighbours.
    for (const QStringView key : {u"help_step1", u"help_step2", u"help_step3", u"help_step4"}) {
        QLabel* step = theme::make_label(host._t(key), 11, false, card);
        theme::set_text_color(step, theme::GRAY55);
        column->addSpacing(1);
        column->addWidget(step);
        column->addSpacing(1);
    }
    return card;
}
