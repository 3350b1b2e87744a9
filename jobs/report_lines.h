#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <exception>
#include <optional>

#include "mail/imap_service.h"

// The words a cleaning ends with, in one of the catalogue's languages: the window's status
// lines and the command line's report say the same thing the same way.
namespace jobs {

QString stopped_suffix(QStringView lang, bool stopped);
QString completion_line(QStringView lang, bool stopped, qsizetype n);
QString error_line(QStringView lang, const QString& failure);
// The text of a failure a job threw: the catalogue's words for a failure the mail layer named
// by key, its own text otherwise.
QString failure_text(QStringView lang, const std::exception_ptr& failure);

// What a change of messages does to them, for the words of its line.
enum class Change { Moved, Deleted, Marked, Archived, Labelled };
// The line that ends a change: finish, the screen's own line for the messages the server
// confirmed, followed by what it refused in its words; an error line first when some messages
// were copied or flagged but are still in the folder.
// bytes, when known, is what the change did to the storage: for a move the size of the
// messages moved to the trash (which frees nothing until the trash is emptied), for a
// permanent delete the storage freed; the line tells it after finish.
QString change_line(QStringView lang, Change change, const imap_service::ChangeReport& report,
                    const QString& finish, std::optional<qint64> bytes = std::nullopt);

// The summed size of done, when sizes knows each of them; a sum past what a qint64 holds stays
// at its largest value.
std::optional<qint64> bytes_of(const imap_service::UidList& done,
                               const QHash<QByteArray, qint64>& sizes);
// The storage a permanent delete freed, when the server reported it before and after.
std::optional<qint64> freed_bytes(const std::optional<imap_service::Storage>& before,
                                  const std::optional<imap_service::Storage>& after);

}  // namespace jobs
