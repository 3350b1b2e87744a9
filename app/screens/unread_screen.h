#pragma once

#include <QWidget>

class App;

// The unread frame: lists unread messages, marks them read or deletes them.
class UnreadScreen : public QWidget {
    Q_OBJECT

public:
    UnreadScreen(App& app, QWidget* parent);
};
