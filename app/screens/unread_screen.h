#pragma once

#include <QWidget>

class ScreenHost;

// The unread frame: lists unread messages, marks them read or deletes them.
class UnreadScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"unread";

    UnreadScreen(ScreenHost& host, QWidget* parent);
};
