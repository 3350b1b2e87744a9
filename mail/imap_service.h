#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "mail/imap_client.h"
#include "mail/mail_error.h"
#include "mail/server_settings.h"

// Every exchange with the mail server. The service keeps no state of its own except the
// two folder roles and the server settings; every operation takes the session first.
namespace imap_service {

using Session = ImapClient;
using UidList = QList<QByteArray>;
using ProgressCallback = std::function<void(qsizetype done, qsizetype total)>;
using FoundCallback = std::function<void(qsizetype n)>;
using CancelCheck = std::function<bool()>;

inline const QString IMAP_HOST = QStringLiteral("imap.gmail.com");
inline constexpr int IMAP_PORT = 993;

// Where connect() goes. Set once at start from the command line; read by every login.
void set_server_settings(const ServerSettings& settings);
ServerSettings server_settings();

// The provider's fixed folders by role key, as folder references.
extern const std::map<QString, QString> FOLDERS;

// A folder reference shared by every thread; replaced whole, so a reader sees old or new.
class FolderRole {
public:
    explicit FolderRole(QString initial) : value_(std::move(initial)) {}
    QString get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(QString value) {
        {
            std::lock_guard lock(mutex_);
            value_.swap(value);
        }
        // The old text is released here, by the inline destructor, so the release of a copy
        // held by another thread is ordered with it where ThreadSanitizer can see it (the
        // out-of-line QString assignment in the uninstrumented Qt library is invisible to it).
    }

private:
    mutable std::mutex mutex_;
    QString value_;
};

extern FolderRole _ALL_MAIL;
extern FolderRole _TRASH;

// Fixed texts of the service; Turkish in every language.
inline const QString SELECT_FAILED = QStringLiteral("Klasor acilamadi: ");
inline const QString CONNECTION_LOST =
    QStringLiteral("IMAP baglantisi koptu, lutfen yeniden baglanin.");

// A folder name as listed, wrapped in double quotes when it holds a blank.
QString folder_reference(const QString& name);

// --- session and folder roles ---
std::unique_ptr<Session> connect(const QString& email_addr, const QString& password);
// The LOGIN step of connect(); a refusal throws with the server's text.
void login(Session& mail, const QString& email_addr, const QString& password);
QString detect_all_mail_folder(Session& mail);
QString detect_trash_folder(Session& mail);
std::optional<QString> _parse_folder_entry(const QByteArray& folder_bytes);
void _select(Session& mail, const QString& folder, bool readonly = false);
struct AccountStats {
    qint64 total = 0;
    qint64 unread = 0;
    bool operator==(const AccountStats&) const = default;
};
AccountStats get_stats(Session& mail);
void _noop_check(Session& mail);
// Sends LOGOUT and closes the stream; failures are ignored, the session is finished either way.
void logout(Session& mail) noexcept;

// --- searches ---
// The IMAP month abbreviations; month m is at m - 1.
extern const QStringList MONTHS;
// UID SEARCH with the criteria in the selected folder; the UIDs in the server's order. A
// search the server refuses fails with its text.
UidList search_uids(Session& mail, const QByteArray& criteria);
UidList fetch_uids(Session& mail, const QString& folder, const QByteArray& criteria = "ALL",
                   const FoundCallback& progress_callback = {});
UidList fetch_uids_by_date_range(Session& mail, const QString& folder, const QString& since_str,
                                 const QString& before_str,
                                 const FoundCallback& progress_callback = {});
// Of uids, in their order, those that a second search with criteria (e.g. "UNSEEN") also
// finds in folder, which is examined read-only first. An empty list sends nothing.
UidList keep_matching(Session& mail, const QString& folder, const UidList& uids,
                      const QByteArray& criteria);
QString _to_imap_date(const QString& date_str);
QByteArray _quote_search_string(const QString& text);

// --- trash, deletion and read flags ---
qsizetype move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                        const ProgressCallback& progress_callback = {},
                        const CancelCheck& cancel_check = {});
qsizetype bulk_delete(Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback = {},
                      const CancelCheck& cancel_check = {});
qsizetype empty_trash(Session& mail, const ProgressCallback& progress_callback = {},
                      const CancelCheck& cancel_check = {});
void mark_as_read(Session& mail, const QString& folder, const UidList& uids,
                  const ProgressCallback& progress_callback = {},
                  const CancelCheck& cancel_check = {});
// The number of messages; a folder that neither STATUS nor EXAMINE and UID SEARCH can count
// fails with the server's text.
qsizetype count_folder(Session& mail, const QString& folder);
// The value of item (e.g. "MESSAGES") in the reply's STATUS response for folder, absent when
// the reply holds none; responses for other folders and of other kinds are passed over. A
// value too large for a count fails.
std::optional<qint64> _status_count(const Reply& reply, const QString& folder, QByteArrayView item);

}  // namespace imap_service
