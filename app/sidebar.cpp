/*
 * Builds the navigation column and connects its buttons to App. Texts are translated while it is
 * built, so a language switch needs a new sidebar; each call replaces the navigation map and the
 * account pointers in app with the new widgets. The session is not consulted: the account label
 * starts as not logged in and both account buttons start hidden, so a rebuild during a session has
 * to be followed by setting them again.
 */
#include "app/sidebar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app.h"
#include "app/screen_table.h"
#include "app/theme.h"
#include "app/wrap_label.h"
#include "mail/imap_service.h"

namespace {

// Widths in pixels. An entry of 160 centred in 200 leaves 20 on either side.
constexpr int WIDTH = 200;
constexpr int ENTRY_WIDTH = 160;
constexpr int WRAP_WIDTH = 170;

// text_key serves twice: translated it is the caption, untranslated the object name, which
// therefore stays the same in every language. The caller connects the click.
QPushButton* make_entry(App& app, QStringView text_key, QWidget* parent) {
    auto* button = new QPushButton(theme::button_text(app._t(text_key)), parent);
    button->setObjectName(text_key.toString());
    theme::set_role(button, "nav");
    button->setFixedSize(ENTRY_WIDTH, theme::BUTTON_HEIGHT);
    button->setFont(theme::pixel_font(13));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* make_account_button(App& app, QStringView key, const char* role, QWidget* parent) {
    auto* button = new QPushButton(theme::button_text(app._t(key)), parent);
    button->setObjectName(key.toString());
    theme::set_role(button, role);
    button->setFixedSize(ENTRY_WIDTH, theme::BUTTON_HEIGHT);
    button->setFont(theme::pixel_font(13));
    // Asked to keep its space while hidden, so that showing it later need not shift the account
    // label above.
    theme::retain_size_when_hidden(button);
    button->hide();
    return button;
}

QLabel* make_wrapped_label(const QString& text, int pixels, bool bold, QWidget* parent) {
    auto* label = new WrapAnywhereLabel(text, parent);
    label->setFont(theme::pixel_font(pixels, bold));
    // 20 pixels either side leave less than the wrap width of 170, so the margins decide.
    label->setFixedWidth(std::min(WRAP_WIDTH, WIDTH - 40));
    return label;
}

}  // namespace

QFrame* make_sidebar(App& app) {
    // The frame belongs to app and the widgets below belong to the frame. Deleting it deletes them
    // too, so the pointers stored in app are valid only as long as this frame.
    auto* sidebar = new QFrame(&app);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    theme::set_role(sidebar, "sidebar");
    sidebar->setFixedWidth(WIDTH);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 20, 0, 0);
    // No automatic gap between items; the gaps are added one by one because they differ from place
    // to place.
    column->setSpacing(0);

    QLabel* title = make_wrapped_label(app._t(u"app_title"), 15, true, sidebar);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* langs = new QHBoxLayout;
    langs->setContentsMargins(10, 0, 10, 0);
    langs->setSpacing(4);
    for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
        auto* button = new QPushButton(theme::button_text(flag.label.toString()), sidebar);
        const QString code = flag.code.toString();
        button->setObjectName(QStringLiteral("lang_") + code);
        theme::set_role(button, "lang");
        button->setFixedSize(56, 26);
        button->setFont(theme::pixel_font(10));
        button->setCursor(Qt::PointingHandCursor);
        // The mark is set once, while building. It moves to another language because the switch
        // builds the buttons anew.
        theme::set_current(button, code == app._lang);
        // Queued: the switch destroys this very button, which must first finish its click.
        QObject::connect(
            button, &QPushButton::clicked, &app, [&app, code] { app._set_lang(code); },
            Qt::QueuedConnection);
        langs->addWidget(button);
    }
    column->addLayout(langs);
    column->addSpacing(10);

    // Emptied first, so that no button of a previous sidebar stays in the map under a key that
    // gets no new entry.
    app.nav_buttons.clear();
    for (const ScreenEntry& screen : SCREENS()) {
        // A screen without a navigation text gets no button and no place in nav_buttons, so a
        // lookup by key has to allow for a missing one.
        if (screen.nav_text_key.isEmpty()) continue;
        QPushButton* button = make_entry(app, screen.nav_text_key, sidebar);
        // Copied for the lambda, which runs long after the loop has moved on.
        const QString key = screen.key;
        QObject::connect(button, &QPushButton::clicked, &app,
                         [&app, key] { app._show_frame(key); });
        app.nav_buttons.insert(key, button);
        // Three pixels before and three after each entry put neighbours 6 apart, as the layout
        // adds nothing itself.
        column->addSpacing(3);
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addSpacing(3);
    }
    column->addSpacing(3);
    // Not entered in nav_buttons, since it calls a method of its own instead of showing a frame by
    // key.
    QPushButton* about = make_entry(app, u"nav_about", sidebar);
    QObject::connect(about, &QPushButton::clicked, &app, &App::_show_about);
    column->addWidget(about, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    // Beside the entries rather than on one screen: it changes how every screen moves mail.
    auto* fast_moves = new QCheckBox(theme::button_text(app._t(u"fast_moves_var")), sidebar);
    fast_moves->setObjectName(QStringLiteral("fast_moves_var"));
    fast_moves->setToolTip(app._t(u"fast_moves_tip"));
    fast_moves->setFont(theme::pixel_font(12));
    theme::set_text_color(fast_moves, theme::GRAY70);
    fast_moves->setFixedWidth(ENTRY_WIDTH);
    // Set before toggled is connected, so showing the current setting does not count as the user
    // changing it.
    fast_moves->setChecked(imap_service::fast_moves());
    QObject::connect(fast_moves, &QCheckBox::toggled, &app,
                     [&app](bool on) { app._set_fast_moves(on); });
    column->addWidget(fast_moves, 0, Qt::AlignHCenter);
    // Takes the spare height and so pushes the account widgets to the foot.
    column->addStretch(1);

    app.account_label = make_wrapped_label(app._t(u"not_logged_in"), 11, false, sidebar);
    app.account_label->setObjectName(QStringLiteral("account_label"));
    theme::set_text_color(app.account_label, theme::GRAY60);
    column->addWidget(app.account_label, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    app.reconnect_btn = make_account_button(app, u"reconnect_btn", "reconnect", sidebar);
    QObject::connect(app.reconnect_btn, &QPushButton::clicked, &app, &App::_reconnect);
    column->addWidget(app.reconnect_btn, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    app.logout_btn = make_account_button(app, u"logout_btn", "danger", sidebar);
    QObject::connect(app.logout_btn, &QPushButton::clicked, &app, &App::_logout);
    column->addWidget(app.logout_btn, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    return sidebar;
}
