#pragma once

#include <QWidget>

#include "app/operations/stop_control.h"

class ScreenHost;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The date-range frame: moves the messages of a date range in one folder to the trash,
// optionally only the unread or only the read ones.
class DaterangeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"daterange";

    DaterangeScreen(ScreenHost& host, QWidget* parent);

    // The Delete button: checks that a date was given, asks, then searches and moves on a
    // worker. The form of the dates is the worker's to check.
    void _date_delete();

    // A logout empties the status line.
    void _clear_at_logout();

    // The deletion's widgets in the date screen that host has when an update is applied.
    static OperationWidgets widgets(ScreenHost& host);

private:
    ScreenHost& host_;
    QLineEdit* date_since_ = nullptr;
    QLineEdit* date_before_ = nullptr;
    QComboBox* date_folder_var_ = nullptr;
    QButtonGroup* date_read_var_ = nullptr;
    QProgressBar* date_progress_ = nullptr;
    QLabel* date_status_ = nullptr;
    QPushButton* date_stop_btn_ = nullptr;
};
