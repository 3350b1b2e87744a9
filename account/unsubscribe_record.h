#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// The senders the user left, kept on this machine only: a file beside the settings, readable by
// its owner alone, so a later ranking can tell which of them still send.
namespace unsubscribe_record {

struct Entry {
    QString account;  // the signed-in address that left
    QString sender;   // the sender's From address
    QString list_id;  // its List-Id as it came; empty when it had none
    QDateTime on;     // when, in UTC
    QString how;      // "one-click" or "mail"
    bool operator==(const Entry&) const = default;
};

// unsubscribes.json in the settings folder.
QString record_file();

// The entries of file; none when it is missing or unreadable.
QList<Entry> load(const QString& file);
// Adds entry, replacing an earlier one of the same account and sender, and writes the file
// whole, readable by its owner only. False when it could not be written.
bool add(const QString& file, const Entry& entry);

// Mail that comes this long after the unsubscribe is no longer the list catching up.
inline constexpr std::chrono::days STILL_SENDING_AFTER{7};

struct Mark {
    QDateTime on;
    bool still_sending = false;  // its newest mail came more than STILL_SENDING_AFTER later
};
// The mark of a ranked sender of account: its entry by address (ignoring case), or by List-Id
// when both have one; newest is the date of its newest mail (invalid when unknown).
std::optional<Mark> mark_of(const QList<Entry>& entries, const QString& account,
                            const QString& sender, const QString& list_id,
                            const QDateTime& newest);

}  // namespace unsubscribe_record
