#pragma once

#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <optional>

#include "app/screen_host.h"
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

// The status-line texts, in the window's language at the moment they are made.
QString completion_line(ScreenHost& host, bool stopped, qsizetype n);
QString stopped_suffix(ScreenHost& host, bool stopped);
QString error_line(ScreenHost& host, const QString& failure);

// What a change of messages does to them, for the words of its line.
enum class Change { Moved, Deleted, Marked };
// The line that ends a change: finish, the screen's own line for the messages the server
// confirmed, followed by what it refused in its words; an error line first when some messages
// were copied or flagged but are still in the folder.
// bytes, when known, is what the change did to the storage: for a move the size of the
// messages moved to the trash (which frees nothing until the trash is emptied), for a
// permanent delete the storage freed; the line tells it after finish.
QString change_line(ScreenHost& host, Change change, const imap_service::ChangeReport& report,
                    const QString& finish, std::optional<qint64> bytes = std::nullopt);

// The summed size of done, when sizes knows each of them; a sum past what a qint64 holds stays
// at its largest value.
std::optional<qint64> bytes_of(const imap_service::UidList& done,
                               const QHash<QByteArray, qint64>& sizes);
// The storage a permanent delete freed, when the server reported it before and after.
std::optional<qint64> freed_bytes(const std::optional<imap_service::Storage>& before,
                                  const std::optional<imap_service::Storage>& after);
