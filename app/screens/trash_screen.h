#pragma once

#include <QWidget>
#include <chrono>

#include "app/operations/stop_control.h"

class ScreenHost;
class QLabel;
class QProgressBar;
class QPushButton;

// The trash frame: counts the trash and empties it.
class TrashScreen : public QWidget {
    Q_OBJECT

public:
    // The count gives up waiting for the session after this long: a long emptying holds it.
    static constexpr std::chrono::seconds COUNT_LOCK_WAIT{8};

    static constexpr QStringView KEY = u"trash";

    TrashScreen(ScreenHost& host, QWidget* parent);

    // Counts the trash on a worker; the count label keeps its text until the result arrives.
    void _trash_refresh_count();
    // Asks, then empties the trash on a worker, followed by a recount and a statistics refresh.
    void _empty_trash();

    // A logout empties the status line.
    void _clear_at_logout();
    // Another account: the count of the previous one's trash goes.
    void _forget_account();

    // The emptying's widgets in the trash screen that host has when an update is applied.
    static OperationWidgets widgets(ScreenHost& host);

    QLabel* trash_count_lbl() const { return trash_count_lbl_; }

private:
    ScreenHost& host_;
    QLabel* trash_count_lbl_ = nullptr;
    QProgressBar* trash_progress_ = nullptr;
    QLabel* trash_status_ = nullptr;
    QPushButton* trash_stop_btn_ = nullptr;
};
