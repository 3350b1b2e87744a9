#pragma once

#include <QWidget>

class App;

// The sender frame: a tab by e-mail address and a tab by size.
class SenderScreen : public QWidget {
    Q_OBJECT

public:
    SenderScreen(App& app, QWidget* parent);
};
