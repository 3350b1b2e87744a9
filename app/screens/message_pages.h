#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "app/result_table.h"
#include "app/operations/runner.h"
#include "mail/imap_service.h"

// What the two paged message lists (the manual-delete and the unread screen) share: the state
// their workers read, the page fetch and the change of the shown rows' messages.

// Where the rows on screen came from. A row's UID names a message only in this folder, at this
// UIDVALIDITY, of this account.
struct PageOrigin {
    QString folder;
    quint32 uidvalidity = 0;
    QString account;
    quint64 page = 0;  // which delivered page; 0 while nothing was delivered
};

// The state of one paged list, in screen_states(): it outlives a rebuild of the screen, so a
// worker's cancel predicate reads it and not the screen. Every press of a fetch button raises
// the generation; only a fetch of the current generation changes the screen. Everything but
// the generation is written on the UI thread only.
struct MessageListState {
    std::atomic<quint64> generation{0};

    std::mutex m;
    qsizetype offset = 0;
    imap_service::SummaryList msgs;  // the page shown, less what was changed since
    PageOrigin shown;
    quint64 pages = 0;

    PageOrigin origin() {
        std::lock_guard lock(m);
        return shown;
    }
    // No rows: nothing shown, nothing to act on.
    void forget_rows() {
        std::lock_guard lock(m);
        msgs.clear();
        shown = PageOrigin{};
    }
};

// How a list's workers find the screen's widgets when an update is applied: the status line
// and progress bar, and the table (null when the screen is not there); and the Stop button
// that answers for the list's work.
struct ListRole {
    OperationRole op;
    ResultTable* (*table)(ScreenHost&);
    QStringView stop_group;
};
using RowMaker = ResultTable::Row (*)(const imap_service::MessageSummary&);

inline constexpr qsizetype PAGE_SIZE = 2000;

// Resolves the folder reference when the worker has the session, so a reconnect that ran
// ahead of it counts.
using FolderOf = std::function<QString()>;

struct PageFetch {
    FolderOf folder;
    qsizetype offset = 0;
    QByteArray criteria = "ALL";
    quint64 generation = 0;
    QString account;
};

// Fetches one page as an operation of the list. Its progress, its rows, its page text or error
// line reach the screen only while fetch.generation is still the list's generation; a newer
// press also ends it at its next chunk. The rows replace the table's and the kept list's
// together, with their origin.
void start_page_fetch(ScreenHost& host, ListRole role, RowMaker rows_of,
                      std::shared_ptr<MessageListState> list, PageFetch fetch);

// The origin of the rows the list shows now, for confirm_selection.
ConfirmedRows list_origin(MessageListState& list);

// A change of the confirmed rows' messages in the folder they were listed in; the service
// refuses it unless the folder's SELECT reports the UIDVALIDITY they were listed under. It
// returns the count that the finish text reports.
using RowsChange = std::function<qsizetype(Operation&, const ConfirmedRows&)>;
// The finish text for count messages changed, with remaining rows left in the table.
using ChangeText =
    std::function<QString(ScreenHost&, qsizetype count, qsizetype remaining, bool stopped)>;

// Changes the messages of the confirmed rows as an operation of the list; with stoppable, it
// answers to the list's Stop button. On success the rows leave the table and the kept list and
// text gives the status line; on failure nothing leaves and the error line shows.
void start_rows_change(ScreenHost& host, ListRole role, std::shared_ptr<MessageListState> list,
                       ConfirmedRows confirmed, RowsChange change, ChangeText text,
                       bool stoppable, bool refresh_stats);

// The text cut to at most n characters, without a mark.
inline QString cut(const QString& text, qsizetype n) {
    return text.left(n);
}
