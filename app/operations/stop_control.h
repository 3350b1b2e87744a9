#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "app/screen_host.h"

// A screen's status line and progress bar. Either may be missing.
struct OperationWidgets {
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
};

// How an operation finds its screen's widgets through the host, each time an update is applied:
// a language switch may have rebuilt the screen since the operation started.
using OperationRole = OperationWidgets (*)(ScreenHost&);

// A Stop button of the window's one look, hidden in a way that keeps its layout cell. It stops
// the operations of stop_group, and is shown exactly while one of them is under way.
QPushButton* make_stop_button(ScreenHost& host, int width, QWidget* parent,
                              const QString& stop_group);

// Progress bars run from 0 to PROGRESS_SCALE, standing for the fraction done / total.
inline constexpr int PROGRESS_SCALE = 1000;
void set_progress(QProgressBar* bar, qsizetype done, qsizetype total);

// The status-line texts, in the window's language at the moment they are made.
QString completion_line(ScreenHost& host, bool stopped, qsizetype n);
QString stopped_suffix(ScreenHost& host, bool stopped);
QString error_line(ScreenHost& host, const QString& failure);
