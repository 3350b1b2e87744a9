/*
 * Keeps a JSON list of the senders an account has unsubscribed from and tells whether mail still
 * arrives afterwards. An addition reads the whole list, replaces the matching entry and writes
 * everything back under one mutex. That mutex covers the threads of this process, not other
 * processes. mark_of works on a list already loaded and touches neither file nor mutex.
 */
#include "account/unsubscribe_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <mutex>

#include "account/settings_file.h"

namespace unsubscribe_record {

namespace {

// Two workers that record at once must not each write the file without the other's entry.
std::mutex file_mutex;

QJsonObject to_json(const Entry& entry) {
    QJsonObject object;
    object.insert(QStringLiteral("account"), entry.account);
    object.insert(QStringLiteral("sender"), entry.sender);
    object.insert(QStringLiteral("list_id"), entry.list_id);
    // Stored in UTC to the second, so entries compare correctly after a change of time zone.
    object.insert(QStringLiteral("on"), entry.on.toUTC().toString(Qt::ISODate));
    object.insert(QStringLiteral("how"), entry.how);
    return object;
}

// The caller must hold file_mutex. A missing file, invalid JSON or a value of the wrong type ends
// as an empty list, since Qt's conversions return empty values.
QList<Entry> load_locked(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QJsonArray items =
        QJsonDocument::fromJson(in.readAll()).object().value(u"unsubscribed").toArray();
    QList<Entry> entries;
    for (const QJsonValue& item : items) {
        const QJsonObject object = item.toObject();
        Entry entry{object.value(u"account").toString(), object.value(u"sender").toString(),
                    object.value(u"list_id").toString(),
                    QDateTime::fromString(object.value(u"on").toString(), Qt::ISODate),
                    object.value(u"how").toString()};
        // Account, sender and a valid time are required; list_id and how may be empty. An entry
        // skipped here is also absent from what the next add writes.
        if (!entry.account.isEmpty() && !entry.sender.isEmpty() && entry.on.isValid()) {
            entries.append(entry);
        }
    }
    return entries;
}

}  // namespace

QString record_file() {
    return QDir(settings_file::config_dir()).filePath(QStringLiteral("unsubscribes.json"));
}

QList<Entry> load(const QString& file) {
    std::lock_guard lock(file_mutex);
    return load_locked(file);
}

bool add(const QString& file, const Entry& entry) {
    std::lock_guard lock(file_mutex);
    // Not load, which would lock the same mutex a second time on this thread.
    QList<Entry> entries = load_locked(file);
    // One entry per account and sender, ignoring case. The list id plays no part, and the new
    // entry goes to the end.
    entries.removeIf([&](const Entry& old) {
        return old.account.compare(entry.account, Qt::CaseInsensitive) == 0 &&
               old.sender.compare(entry.sender, Qt::CaseInsensitive) == 0;
    });
    entries.append(entry);
    QJsonArray items;
    for (const Entry& kept : entries) items.append(to_json(kept));
    QJsonObject top;
    top.insert(QStringLiteral("unsubscribed"), items);

    // The folder must exist before make_private can restrict it and before the temporary file is
    // created in it.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    settings_file::make_private(file);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // Before a byte is written, so the list is never readable by others, even briefly.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.cancelWriting();
        return false;
    }
    out.write(QJsonDocument(top).toJson(QJsonDocument::Compact));
    return out.commit();
}

std::optional<Mark> mark_of(const QList<Entry>& entries, const QString& account,
                            const QString& sender, const QString& list_id,
                            const QDateTime& newest) {
    // The first match in file order decides, by sender or by list.
    for (const Entry& entry : entries) {
        if (entry.account.compare(account, Qt::CaseInsensitive) != 0) continue;
        const bool same_sender =
            !sender.isEmpty() && entry.sender.compare(sender, Qt::CaseInsensitive) == 0;
        // An empty id matches nothing; otherwise all mail without a list id would count as one
        // list. Unlike addresses, ids are compared with case.
        const bool same_list = !list_id.isEmpty() && entry.list_id == list_id;
        if (!same_sender && !same_list) continue;
        // Mail exactly at the limit does not count yet, nor does an invalid newest time; the entry
        // is still reported, with the flag off.
        const bool still = newest.isValid() && newest > entry.on.addDuration(STILL_SENDING_AFTER);
        return Mark{entry.on, still};
    }
    return std::nullopt;
}

}  // namespace unsubscribe_record
