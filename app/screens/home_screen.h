#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class ScreenHost;
class QGridLayout;
class QLabel;

// The home frame: the title and three stat cards (total, unread, account) above the folder
// status panel, which takes the third row.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"home";

    HomeScreen(ScreenHost& host, QWidget* parent);

    // The value labels by role: "total", "unread", "email". Each starts as "-".
    const QMap<QString, QLabel*>& stat_cards() const { return stat_cards_; }
    // The grid whose third row, across the three columns, takes all spare height.
    QGridLayout* grid() const { return grid_; }

private:
    QMap<QString, QLabel*> stat_cards_;
    QGridLayout* grid_ = nullptr;
};
