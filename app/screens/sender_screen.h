#pragma once

#include <QWidget>

class ScreenHost;

// The sender frame: a tab by e-mail address and a tab by size.
class SenderScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"sender";

    SenderScreen(ScreenHost& host, QWidget* parent);
};
