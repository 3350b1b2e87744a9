#include "app/screens/sender_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/theme.h"

SenderScreen::SenderScreen(App& app, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 20);
    column->addWidget(theme::make_label(app._t(u"sender_title"), 22, true, this));
    column->addStretch(1);
}
