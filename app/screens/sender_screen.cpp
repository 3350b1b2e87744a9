#include "app/screens/sender_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/screen_host.h"
#include "app/theme.h"

SenderScreen::SenderScreen(ScreenHost& host, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 20);
    column->addWidget(theme::make_label(host._t(u"sender_title"), 22, true, this));
    column->addStretch(1);
}
