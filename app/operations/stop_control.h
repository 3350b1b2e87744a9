#pragma once

#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <optional>

#include "app/screen_host.h"
#include "jobs/report_lines.h"
#include "mail/imap_service.h"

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
// What set_progress shows: done / total of PROGRESS_SCALE, done taken as 0 to total, 0 without a
// total. Holds for any two values, storage figures in bytes included.
int progress_value(qint64 done, qint64 total);

// The status-line texts, in the window's language at the moment they are made (see
// jobs/report_lines.h, which the command line shares).
QString completion_line(ScreenHost& host, bool stopped, qsizetype n);
QString stopped_suffix(ScreenHost& host, bool stopped);
QString error_line(ScreenHost& host, const QString& failure);

using jobs::Change;
QString change_line(ScreenHost& host, Change change, const imap_service::ChangeReport& report,
                    const QString& finish, std::optional<qint64> bytes = std::nullopt);
using jobs::bytes_of;
using jobs::freed_bytes;
