#pragma once

#include <QWidget>

class ScreenHost;

// The manual-delete frame: pages through the newest messages and deletes a selection.
class ManuelScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"manuel";

    ManuelScreen(ScreenHost& host, QWidget* parent);
};
