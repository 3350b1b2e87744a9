/*
 * Lays out the address tab and the size tab under one title and passes account events on to both.
 * The screen keeps no results of its own: each tab holds its own widgets, and the screen stores
 * pointers so that its accessors and the two forwarding methods can reach them.
 */
#include "app/screens/sender_screen.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/screen_host.h"
#include "app/screens/sender_tab.h"
#include "app/screens/size_tab.h"
#include "app/theme.h"

SenderScreen::SenderScreen(ScreenHost& host, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"sender_title"), QMargins(30, 25, 30, 10));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("sender_tabs"));
    theme::set_role(tabs, "tabs");
    tabs->setAccessibleName(host._t(u"sender_title"));
    tabs->tabBar()->setAccessibleName(host._t(u"sender_title"));
    // The tab widget becomes the parent, so Qt deletes both tabs with the screen and the members
    // own nothing.
    sender_tab_ = new SenderTab(host, tabs);
    size_tab_ = new SizeTab(host, tabs);
    tabs->addTab(sender_tab_, host._t(u"tab_by_email"));
    tabs->addTab(size_tab_, host._t(u"tab_by_size"));
    tabs->setCurrentIndex(0);
    column->addLayout(theme::padded(tabs, QMargins(30, 0, 30, 10)), 1);
}

void SenderScreen::_clear_at_logout() {
    sender_tab_->_clear_at_logout();
    size_tab_->_clear_at_logout();
}

void SenderScreen::_forget_account() {
    sender_tab_->_forget_account();
    size_tab_->forget_other_account();
}
