#include "app/screens/unread_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/screen_host.h"
#include "app/theme.h"

UnreadScreen::UnreadScreen(ScreenHost& host, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 20);
    column->addWidget(theme::make_label(host._t(u"unread_title"), 22, true, this));
    column->addStretch(1);
}
