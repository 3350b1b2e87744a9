#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "mail/imap_client.h"
#include "mail/mail_error.h"
#include "mail/message_date.h"
#include "mail/opening.h"
#include "mail/server_settings.h"
#include "mail/unsubscribe_offer.h"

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
extern FolderRole _SPAM;
// The folder with the \Archive special-use attribute; empty when the server names none (Gmail
// archives by taking the \Inbox label away instead).
extern FolderRole _ARCHIVE;

// The folders of the three roles, as folder references: found by their special-use attributes
// \All, \Trash and \Junk, Gmail's English names where the server names none. The archive is
// found by \Archive and has no default.
struct FolderRoles {
    QString all_mail;
    QString trash;
    QString spam;
    QString archive{};
    bool operator==(const FolderRoles&) const = default;
};
// Gmail's English names: what a login starts from, whatever the account before it had.
FolderRoles default_roles();
// The roles in use, and all of them replaced at once.
FolderRoles folder_roles();
void set_folder_roles(const FolderRoles& roles);

// Fixed texts of the service, in Turkish; the window words them in its own language by the
// keys they are thrown with.
inline const QString SELECT_FAILED = QStringLiteral("Klasör açılamadı: ");
inline const QString CONNECTION_LOST =
    QStringLiteral("Sunucu bağlantısı koptu; lütfen yeniden bağlanın.");

// A folder name as listed (unquoted, unescaped) as commands send it: bare when an atom can carry
// it, otherwise quoted with " and \ escaped (see MailboxName).
QString folder_reference(const QString& name);

// --- session and folder roles ---
std::unique_ptr<Session> connect(const QString& email_addr, const QString& password);
// The same for a session that another thread may abort through opening at any step until it is
// in use (see Opening); the opening holds the session from when it exists.
std::shared_ptr<Session> connect(const QString& email_addr, const QString& password,
                                 Opening& opening);
// The LOGIN step of connect(); a refusal throws with the server's text.
void login(Session& mail, const QString& email_addr, const QString& password);
// The roles as the session's server lists them now, for a login or a reconnect. Each detection
// sends a LIST of its own: the first reads \All, the second \Trash, \Junk and \Archive. A role whose
// attribute no entry carries gets its default (default_roles), never what another account had;
// a role whose LIST the server refuses keeps its value in known. Sets nothing: the caller puts
// them in use (set_folder_roles) once the session is.
FolderRoles read_folder_roles(Session& mail, const FolderRoles& known);
// Each reads its role(s) as read_folder_roles does, from a LIST of its own, and puts them in
// use at once; they give the value in use afterwards.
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
// The same, counting all_mail in place of the all-mail folder in use: for a login whose roles are
// not in use yet.
AccountStats get_stats(Session& mail, const QString& all_mail);
// The account's storage as its quota root for INBOX reports it, in bytes.
struct Storage {
    qint64 used = 0;
    qint64 limit = 0;  // more than 0
    bool operator==(const Storage&) const = default;
};
// GETQUOTAROOT INBOX: the STORAGE resource of the first of INBOX's roots that reports one. Absent
// when the server offers no QUOTA (nothing is sent then), refuses the command or reports no
// storage for those roots; a broken session throws. The server's capabilities are asked once per
// session when its login did not tell them.
std::optional<Storage> get_storage(Session& mail);
// The words of one list that a server sends (capabilities, STATUS items, LIST attributes) may
// number no more than this: far more than any server needs, and a reply of a million one-letter
// words must not cost many times its size in memory.
inline constexpr qsizetype MAX_LIST_WORDS = 1000;
// text split at blanks, empty words left out; more than MAX_LIST_WORDS words throws.
QList<QByteArray> _list_words(QByteArrayView text);
// The failure of a list with too many words.
MailError _too_many_words();
// The capability words of a reply: an untagged CAPABILITY response or a [CAPABILITY ...] code in
// its tagged text; absent when it carries neither. More than MAX_LIST_WORDS throws.
std::optional<QList<QByteArray>> _capabilities_of(const Reply& reply);
// What the session's server offers, upper-cased: as its login said, or else as one CAPABILITY
// command says, asked once per session (a refusal counts as offering nothing).
const QList<QByteArray>& _known_capabilities(Session& mail);
void _noop_check(Session& mail);
// Sends LOGOUT and closes the stream; failures are ignored, the session is finished either way.
// The answer is awaited for LOGOUT_WAIT at most: a session whose server went silent must not hold
// the session lock for the read time-out only to be closed anyway.
void logout(Session& mail) noexcept;
inline constexpr std::chrono::milliseconds LOGOUT_WAIT{1000};

// --- searches ---
// The IMAP month abbreviations; month m is at m - 1.
extern const QStringList MONTHS;
// UID SEARCH with the criteria in the selected folder; the UIDs in the server's order. A
// search the server refuses fails with its text. The UIDs count toward the operation's budget
// (see search_numbers).
UidList search_uids(Session& mail, const QByteArray& criteria);
// A search finding more messages than this fails: each UID handed on costs memory, and a
// server must not choose how much. The searches of one operation together may hand on no more
// either (ReaderLimits::max_uids), so work of many searches, such as the sender ranking's
// exact counts, holds no more than one search could.
inline constexpr qsizetype MAX_SEARCH_UIDS = ReaderLimits{}.max_uids;
// The UIDs of the SEARCH responses of a reply, in the server's order, four bytes each; other
// replies and words that are no 32-bit number are ignored. More than MAX_SEARCH_UIDS throws.
std::vector<quint32> search_numbers(const Reply& reply);
// The same for a reply of mail, taken from what the session's operation may still hand on
// (Session::uids_left); a search that would go beyond it throws and takes nothing.
std::vector<quint32> search_numbers(Session& mail, const Reply& reply);
// What a search of one folder found, and the UIDVALIDITY its SELECT reported (0 for none): the
// UIDs name messages only at that UIDVALIDITY, so a change of them passes it on as listed.
struct FolderSearch {
    UidList uids;
    quint32 uidvalidity = 0;
    // What a change of these UIDs takes as listed (see _select_listed); none when the server
    // reported no UIDVALIDITY, which a change could never check.
    std::optional<quint32> listed() const {
        return uidvalidity != 0 ? std::optional<quint32>(uidvalidity) : std::nullopt;
    }
    bool operator==(const FolderSearch&) const = default;
};
// SELECT folder, then UID SEARCH criteria ("ALL" when empty); the progress callback gets the
// number found when there is any.
FolderSearch search_folder(Session& mail, const QString& folder, const QByteArray& criteria = "ALL",
                           const FoundCallback& progress_callback = {});
// search_folder with SINCE and BEFORE made from dates written DD.MM.YYYY (either may be empty;
// both empty search ALL).
FolderSearch search_date_range(Session& mail, const QString& folder, const QString& since_str,
                               const QString& before_str,
                               const FoundCallback& progress_callback = {});
// The UIDs of search_folder and search_date_range alone.
UidList fetch_uids(Session& mail, const QString& folder, const QByteArray& criteria = "ALL",
                   const FoundCallback& progress_callback = {});
UidList fetch_uids_by_date_range(Session& mail, const QString& folder, const QString& since_str,
                                 const QString& before_str,
                                 const FoundCallback& progress_callback = {});
// Of uids, in their order, those that a second search with criteria (e.g. "UNSEEN") also
// finds in folder, which is examined read-only first. An empty list sends nothing.
UidList keep_matching(Session& mail, const QString& folder, const UidList& uids,
                      const QByteArray& criteria);
// The same for what a search of folder found. The EXAMINE must report the search's UIDVALIDITY:
// under another one its UIDs name other messages, and it throws UIDVALIDITY_CHANGED.
FolderSearch keep_matching(Session& mail, const QString& folder, const FolderSearch& found,
                           const QByteArray& criteria);
// DD.MM.YYYY, a day that exists, as the IMAP date DD-Mon-YYYY; anything else throws.
QString _to_imap_date(const QString& date_str);
// Whether _to_imap_date takes date_str.
bool is_typed_date(const QString& date_str);
QByteArray _quote_search_string(const QString& text);

// --- header retrieval and paging ---
// One listed message. The texts are unfolded and whole up to MAX_HEADER_VALUE; screens cut them
// for display.
struct MessageSummary {
    QByteArray uid;  // as the server wrote it after "UID"
    QString subject;
    QString from;
    QString date;  // the raw Date value, undecoded
    qint64 size = 0;
    QDateTime moment;  // what date names, in UTC; invalid when it cannot be read
    // The From address read from the raw field (see _from_address); empty unless it is a plain
    // local@domain. What a delete by sender compares, never the decoded text.
    QString address;
    // The mailing-list fields as they came, unfolded; empty when not asked for or absent.
    QString list_unsubscribe{};
    QString list_unsubscribe_post{};
    QString list_id{};
    bool operator==(const MessageSummary&) const = default;
};
using SummaryList = QList<MessageSummary>;
// A header value is kept up to this many characters; a longer one is cut when it is read, so
// the rows of a page stay small whatever the server sends within its literal cap.
inline constexpr qsizetype MAX_HEADER_VALUE = 4096;

// One page of a folder, newest first by chunks of 100 (within a chunk, in the order the
// server answered). UIDs only mean something for the folder at the UIDVALIDITY it had when
// the page was read; a later change to the messages passes it on as the listed UIDVALIDITY.
struct MessagePage {
    SummaryList messages;
    qsizetype total = 0;      // messages in the folder that matched, whatever part the page holds
    quint32 uidvalidity = 0;  // 0 when the server did not report one
    // UIDs of the page whose headers did not come: their chunk was refused or rejected, or the
    // server left them out. A stop is not counted: the chunks it spared were never asked for.
    qsizetype missing = 0;
    // How many newer matches come before the page: its first message is number offset + 1.
    qsizetype offset = 0;
    // How many of the page's UIDs were asked for and answered (listed or missing): all of them
    // unless a stop ended the page early. The page reaches down to the UID at that place.
    qsizetype taken = 0;
    // That UID, the oldest the page reached, where the page after it starts; 0 when it reached
    // none.
    quint32 last_uid = 0;
    bool operator==(const MessagePage&) const = default;
};

inline const QString UIDVALIDITY_CHANGED = QStringLiteral(
    "Klasör listelendikten sonra yeniden oluşturuldu; listedeki satırlar artık başka maillere "
    "karşılık gelebilir. Lütfen listeyi yeniden getirin: ");
inline const QString UIDVALIDITY_UNKNOWN = QStringLiteral(
    "Klasörün listelendiğinden beri değişmediği doğrulanamadı. Lütfen listeyi yeniden getirin: ");

// Headers of uids in the folder the caller selected, 100 UIDs per command. A chunk the server
// refuses (NO) keeps the messages that came with it; a rejected one (BAD) yields no rows; a
// session that breaks throws.
SummaryList _fetch_headers_for_uids(Session& mail, const UidList& uids,
                                    const ProgressCallback& progress_callback = {},
                                    const CancelCheck& cancel_check = {});
// Of scan_uids, those of at least min_size_bytes, largest first (equal sizes keep their order).
SummaryList fetch_messages_by_size(Session& mail, qint64 min_size_bytes, const UidList& scan_uids,
                                   const ProgressCallback& progress_callback = {},
                                   const CancelCheck& cancel_check = {});
// Skips the offset newest matches of criteria in folder and lists the next limit, newest first.
MessagePage fetch_recent_messages(Session& mail, const QString& folder, qsizetype offset = 0,
                                  qsizetype limit = 2000, const QByteArray& criteria = "ALL",
                                  const ProgressCallback& progress_callback = {},
                                  const CancelCheck& cancel_check = {});
// The page that follows a page of folder read at uidvalidity and reaching down to UID last: the
// limit newest matches of criteria older than last, newest first, and their offset. Messages
// that left the folder or came since do not shift it, so nothing between the two pages is
// skipped or listed twice. The folder's EXAMINE must report uidvalidity, or it throws
// UIDVALIDITY_CHANGED (UIDVALIDITY_UNKNOWN when it reports none): under another one last names
// nothing. The commands are those of fetch_recent_messages.
MessagePage fetch_messages_after(Session& mail, const QString& folder, quint32 uidvalidity,
                                 quint32 last, qsizetype limit = 2000,
                                 const QByteArray& criteria = "ALL",
                                 const ProgressCallback& progress_callback = {},
                                 const CancelCheck& cancel_check = {});
// RFC 2047 encoded words to text; a word that cannot be decoded stays as it stands.
QString _decode_header_value(const QString& value);
// _select that also gives the folder's UIDVALIDITY (0 when the server sent none); it fails
// the same way.
quint32 _select_uidvalidity(Session& mail, const QString& folder, bool readonly = false);
// Selects folder for a change. When the UIDs to change were read from a list, listed is the
// UIDVALIDITY they were read under, and the SELECT must report that same value: another one
// throws UIDVALIDITY_CHANGED, none at all UIDVALIDITY_UNKNOWN, and nothing else is sent. Gives
// the value the SELECT reported (0 for none).
quint32 _select_listed(Session& mail, const QString& folder, std::optional<quint32> listed);

// --- trash, deletion and read flags ---
// What a change of messages did, as the server confirmed it: a chunk counts as changed only
// when every command of it was OK.
struct ChangeReport {
    UidList done;           // changed (moved, deleted or marked), in the order given
    qsizetype stuck = 0;    // half done: copied to the trash, or flagged as deleted, yet still
                            // in the folder because a later command of their chunk was refused
    qsizetype refused = 0;  // left as they were: the server refused their chunk's first command
    // Sent, and the connection was lost before the server answered for them: they may or may
    // not have changed.
    qsizetype unknown = 0;
    // Not there any more when their chunk was worked on: the server's COPYUID or MOVE answer
    // left them out.
    qsizetype gone = 0;
    QString refusal;        // the server's text of the first refusal; empty when there was none
    // Every message handed to the change that the report accounts for.
    qsizetype accounted() const { return done.size() + stuck + refused + unknown + gone; }
    bool operator==(const ChangeReport&) const = default;
};
// listed: the UIDVALIDITY under which uids were listed, when they come from a list shown to the
// user (see _select_listed); none for UIDs that a search of this session just found. Each
// returns how many messages it changed; report, when given, receives the whole account. With
// fast moves on and a server that offers MOVE, move_to_trash is _uid_move_to_trash.
qsizetype move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                        const ProgressCallback& progress_callback = {},
                        const CancelCheck& cancel_check = {},
                        std::optional<quint32> listed = std::nullopt,
                        ChangeReport* report = nullptr);
// Fast moves: every move to the trash on a server that offers MOVE (RFC 6851) is one UID MOVE
// per chunk of 100 with up to MOVE_WINDOW in flight, rather than COPY, STORE and UID EXPUNGE
// round trip after round trip. Off unless the user asked for it; read when a move starts.
void set_fast_moves(bool on);
bool fast_moves();
inline constexpr qsizetype MOVE_WINDOW = 16;
bool _offers_move(Session& mail);
// move_to_trash by UID MOVE, with the same arguments and report. A chunk counts when its own
// answer is OK; one answered NO is refused and the others still count; a stop sends nothing
// more but reads and counts the chunks already sent; a rejected one (BAD) fails the move once
// the chunks in flight are read.
qsizetype _uid_move_to_trash(Session& mail, const QString& source_folder, const UidList& uids,
                             const ProgressCallback& progress_callback = {},
                             const CancelCheck& cancel_check = {},
                             std::optional<quint32> listed = std::nullopt,
                             ChangeReport* report = nullptr);
qsizetype bulk_delete(Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback = {},
                      const CancelCheck& cancel_check = {},
                      std::optional<quint32> listed = std::nullopt,
                      ChangeReport* report = nullptr);
qsizetype empty_trash(Session& mail, const ProgressCallback& progress_callback = {},
                      const CancelCheck& cancel_check = {}, ChangeReport* report = nullptr);
qsizetype mark_as_read(Session& mail, const QString& folder, const UidList& uids,
                       const ProgressCallback& progress_callback = {},
                       const CancelCheck& cancel_check = {},
                       std::optional<quint32> listed = std::nullopt,
                       ChangeReport* report = nullptr);
// The number of messages; a folder that neither STATUS nor EXAMINE and UID SEARCH can count
// fails with the server's text.
qsizetype count_folder(Session& mail, const QString& folder);
// The value of item (e.g. "MESSAGES") in the reply's STATUS response for folder, absent when
// the reply holds none; responses for other folders and of other kinds are passed over. A
// value too large for a count fails.
std::optional<qint64> _status_count(const Reply& reply, const QString& folder, QByteArrayView item);
// The mailbox name (quoted, bare or sent as a literal; as the server wrote it, unquoted) and
// the text after it of an untagged STATUS response; nothing for any other response.
std::optional<std::pair<QByteArray, QByteArray>> _status_line(const UntaggedReply& response);
// Whether two mailbox names name the same mailbox: INBOX in any case is INBOX.
bool _same_mailbox(const QByteArray& a, const QByteArray& b);

// --- folder overview ---
struct FolderCount {
    QString name;        // display name, decoded from modified UTF-7
    QString folder_ref;  // the raw name as sent to the server (folder_reference)
    qint64 total = 0;
    qint64 unread = 0;
    bool operator==(const FolderCount&) const = default;
};
// Every folder with its MESSAGES and UNSEEN counts, largest first. A broken connection throws:
// a partial table is never handed back as if complete.
QList<FolderCount> get_all_folders_with_counts(Session& mail,
                                               const ProgressCallback& progress_callback = {},
                                               const CancelCheck& cancel_check = {});
// A folder name in IMAP's modified UTF-7 as display text; never fails.
QString _imap_utf7_decode(const QString& s);

// --- sender ranking ---
// How many of the newest messages the ranking samples; the sender tab's text names this number.
inline constexpr qsizetype TOP_SENDERS_SCAN = 5000;
inline constexpr qsizetype TOP_SENDERS_ROWS = 30;
struct SenderCount {
    QString sender;  // the decoded From text, display name and address as written
    qint64 count = 0;
    // The address of the raw field when it is one of the form local@domain; empty otherwise:
    // such a row keeps its sample count and cannot name what to delete.
    QString address;
    qint64 sample_bytes = 0;  // the RFC822.SIZE of its messages in the sample, summed
    // Read from its newest message in the sample: how it can be left, the List-Id as it came,
    // and the Date (invalid when unreadable).
    unsubscribe::Offer offer{};
    QString list_id{};
    QDateTime newest{};
    bool operator==(const SenderCount&) const = default;
};
// The address of the first mailbox of a raw From value, before any RFC 2047 decoding: the
// angle address when there is one, else the whole value, quoted strings and comments
// skipped. Empty unless it is exactly local@domain of printable ASCII.
QString _from_address(QStringView raw);
// Of uids in the selected folder, in their order, those whose From address (_from_address of
// the raw, unfolded field) equals address, ignoring case. A FROM search matches substrings
// ("info@x" finds "noinfo@x"); this keeps the sender asked for. Only the From fields are
// fetched, with BODY.PEEK. A message whose From did not come, or holds no plain address, is
// not kept; after a stop the list holds what was read before it. sizes, when given, receives
// the RFC822.SIZE of each UID kept, read in the same FETCH.
UidList keep_from_address(Session& mail, const UidList& uids, const QString& address,
                          const CancelCheck& cancel_check = {},
                          QHash<QByteArray, qint64>* sizes = nullptr);
// The most frequent senders of the newest max_scan messages of folder (All Mail when absent),
// each with the number of messages from its address in the whole folder (the FROM search's hits
// whose From address is that address, as keep_from_address counts), most first. A sender
// without a plain address keeps its sample count. The sample's fetch also reads the
// mailing-list fields, so each sender carries what its newest sampled message offers. The
// cancel predicate is asked before every command of the sample and of the exact counts; once it
// says stop, nothing more is sent and the ranking is empty. At most rows senders are ranked.
QList<SenderCount> get_top_senders(Session& mail, const std::optional<QString>& folder = {},
                                   qsizetype max_scan = TOP_SENDERS_SCAN,
                                   const ProgressCallback& progress_callback = {},
                                   const CancelCheck& cancel_check = {},
                                   qsizetype rows = TOP_SENDERS_ROWS);

// --- senders by domain ---
struct DomainCount {
    QString domain;  // lower-case in its ASCII letters, without the "@"
    qint64 count = 0;
    qint64 bytes = 0;           // the RFC822.SIZE of its messages, summed
    qsizetype addresses = 0;    // the different addresses of the domain that sent them
    bool operator==(const DomainCount&) const = default;
};
// The domain of an address (after its last "@"), its ASCII letters lower-cased; empty when
// there is none.
QString _domain_of(QStringView address);
// Whether address belongs to domain (with or without a leading "@"): its domain part is that
// domain, ASCII case ignored. shop.example takes neither myshop.example nor a.shop.example.
bool _in_domain(QStringView address, QStringView domain);
// Of uids in the selected folder, in their order, those whose From address is of domain, as
// keep_from_address keeps an address; sizes and addresses (lower-cased), when given, receive
// each kept message's size and the addresses that sent them.
UidList keep_from_domain(Session& mail, const UidList& uids, const QString& domain,
                         const CancelCheck& cancel_check = {},
                         QHash<QByteArray, qint64>* sizes = nullptr,
                         QSet<QString>* addresses = nullptr);
// The ranking of get_top_senders by the domain of the From address: the sample is read the
// same way, tallied by domain, and each of the rows domains most frequent in it is counted
// exactly in the whole folder (a FROM search of "@domain", then only the hits of that very
// domain), with the sizes of those messages and the number of addresses among them. A domain
// whose search was refused keeps its sample figures (addresses 0). Empty once stopped.
QList<DomainCount> get_top_domains(Session& mail, const std::optional<QString>& folder = {},
                                   qsizetype max_scan = TOP_SENDERS_SCAN,
                                   const ProgressCallback& progress_callback = {},
                                   const CancelCheck& cancel_check = {},
                                   qsizetype rows = TOP_SENDERS_ROWS);

// --- searches in Gmail's words ---
// Whether the session's server offers Gmail's extensions (X-GM-EXT-1): its own search words
// (X-GM-RAW) and labels (X-GM-LABELS).
bool _offers_gmail_extensions(Session& mail);
// The UID SEARCH for query: on Gmail the words as typed, in one X-GM-RAW argument (quoted, or
// a literal after CHARSET UTF-8 when they are not ASCII); elsewhere their translation
// (gmail_query.h), dates counted back from today. A query that cannot be translated throws,
// its key naming why (query_operator with the operator, query_value, query_syntax,
// query_empty). Sends nothing but what asking for the capabilities may take.
ImapCommand _query_search(Session& mail, const QString& query, QDate today);
// Selects folder (read-only when readonly) and searches it for query; a search the server
// refuses fails with its words (key search_refused).
FolderSearch search_query(Session& mail, const QString& folder, const QString& query, QDate today,
                          bool readonly = false);
// What a search in Gmail's words found, before anything changed.
struct QueryPreview {
    FolderSearch search;
    SummaryList newest;  // the rows newest matches, newest first by chunks of 100
    // RFC822.SIZE of every match whose size came, the rows' read with their headers.
    QHash<QByteArray, qint64> sizes;
};
// search_query read-only, then the headers of the rows newest matches and the sizes of all
// the others, in one window of fetches. A stop keeps what was read before it.
QueryPreview preview_query(Session& mail, const QString& folder, const QString& query, QDate today,
                           qsizetype rows = 2000, const ProgressCallback& progress_callback = {},
                           const CancelCheck& cancel_check = {});

// --- labels ---
// A folder that stands for a label: neither INBOX, nor a folder of a special use (all mail,
// trash, spam, sent, drafts, archive ...), nor one that cannot be selected.
struct Label {
    QString name;        // display name, decoded from modified UTF-7
    QString folder_ref;  // as commands send it
    bool operator==(const Label&) const = default;
};
// The labels as one LIST shows them, in its order; a refused LIST throws with its text.
QList<Label> list_labels(Session& mail);

}  // namespace imap_service
