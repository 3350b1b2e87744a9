#include "app/screens/home_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/screen_host.h"
#include "app/theme.h"
#include "app/wrap_label.h"

namespace {

struct StatCard {
    const char16_t* role;
    const char16_t* caption_key;
};

constexpr StatCard STAT_CARDS[] = {
    {u"total", u"stat_total"},
    {u"unread", u"stat_unread"},
    {u"email", u"stat_account"},
};

}  // namespace

HomeScreen::HomeScreen(ScreenHost& host, QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);

    auto* title_row = new QVBoxLayout;
    title_row->setContentsMargins(30, 30, 30, 20);
    title_row->addWidget(theme::make_label(host._t(u"home_title"), 22, true, this));
    grid_->addLayout(title_row, 0, 0, 1, 3);

    int column = 0;
    for (const StatCard& card_kind : STAT_CARDS) {
        auto* card = new QFrame(this);
        theme::set_role(card, "stat_card");
        auto* content = new QVBoxLayout(card);
        content->setContentsMargins(15, 20 + 15, 15, 20 + 15);
        content->setSpacing(0);
        QLabel* caption = theme::make_label(host._t(card_kind.caption_key), 12, false, card);
        theme::set_text_color(caption, theme::GRAY60);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content->addWidget(caption);
        content->addSpacing(5);
        // An address longer than the card wraps rather than widening its column.
        auto* value = new WrapAnywhereLabel(QStringLiteral("-"), card);
        const QString role = QString::fromUtf16(card_kind.role);
        // Addresses are long: a smaller face keeps most of them on one line.
        value->setFont(theme::pixel_font(role == u"email" ? 15 : 20, true));
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setObjectName(QStringLiteral("stat_card_") + role);
        value->setAlignment(Qt::AlignHCenter);
        content->addWidget(value);
        content->addStretch(1);  // a taller neighbour card leaves the spare height below
        stat_cards_.insert(role, value);

        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(15, 10, 15, 10);
        cell->addWidget(card);
        grid_->addLayout(cell, 1, column, 1, 1);
        grid_->setColumnStretch(column, 1);
        ++column;
    }
    grid_->setRowStretch(2, 1);
}
