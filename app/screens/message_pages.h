#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "app/result_table.h"
#include "app/operations/runner.h"
#include "jobs/cleanings.h"
#include "mail/imap_service.h"

// What the two paged message lists (the manual-delete and the unread screen) share: the state
// their workers read, the page fetch and the change of the shown rows' messages.

inline constexpr qsizetype PAGE_SIZE = 2000;

// Where the rows on screen came from. A row's UID names a message only in this folder, at this
// UIDVALIDITY, of this account.
struct PageOrigin {
    QString folder;
    quint32 uidvalidity = 0;
    QString account;
    quint64 page = 0;  // which delivered page; 0 while nothing was delivered
    QByteArray criteria = "ALL";  // the search the page was listed by
    // Where the page stood and how far it reached: offset newer matches came before it, and
    // taken of its places were listed (or reported missing) before any stop.
    qsizetype offset = 0;
    qsizetype taken = 0;
    // The UID the page after it starts below: the oldest the page reached, or, for a page that
    // reached none, the one it started below itself; 0 when there is none.
    quint32 next_after = 0;
};

// The state of one paged list, in screen_states(): it outlives a rebuild of the screen, so a
// worker's cancel predicate reads it and not the screen. Every press of a fetch button raises
// the generation; only a fetch of the current generation changes the screen. Everything but
// the generation is written on the UI thread only.
struct MessageListState {
    std::atomic<quint64> generation{0};

    std::mutex m;
    imap_service::SummaryList msgs;  // the page shown, less what was changed since
    PageOrigin shown;
    quint64 pages = 0;

    PageOrigin origin() {
        std::lock_guard lock(m);
        return shown;
    }
    // What a next-page press continues: the page shown, none when nothing is.
    std::optional<PageOrigin> next_after() {
        std::lock_guard lock(m);
        return shown.page != 0 ? std::optional<PageOrigin>(shown) : std::nullopt;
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
// that answers for the list's page fetches.
struct ListRole {
    OperationRole op;
    ResultTable* (*table)(ScreenHost&);
    QStringView stop_group;
};
using RowMaker = ResultTable::Row (*)(const imap_service::MessageSummary&);

// Resolves the folder reference when the worker has the session, so a reconnect that ran
// ahead of it counts.
using FolderOf = std::function<QString()>;

struct PageFetch {
    FolderOf folder;
    // The page shown when the press asked for the one after it; none for the first page. The
    // next page starts right after the last message the shown one reached, so a page that was
    // stopped, or rows that left it meanwhile, never make it skip a message not yet listed.
    // For another folder or filter than the shown page's it is that list's page at the place
    // after the shown one.
    std::optional<PageOrigin> after;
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

// A change of the confirmed rows' messages in the folder they were listed in, through
// jobs::change_listed; the service refuses it unless the folder's SELECT reports the UIDVALIDITY
// they were listed under. It gives what the server confirmed.
using RowsChange = std::function<jobs::Outcome(Operation&, const ConfirmedRows&)>;
// The change of kind for the confirmed rows.
jobs::ListedChange listed_change(const ConfirmedRows& rows, imap_service::ChangeKind kind);
// The finish text for what was changed, with remaining rows left in the table.
// bytes: what the change did to the storage (see RowsChangePlan::storage), for change_line.
using ChangeText =
    std::function<QString(ScreenHost&, const imap_service::ChangeReport&, qsizetype remaining,
                          bool stopped, std::optional<qint64> bytes)>;

// How a change of rows is run and what it does to the list.
struct RowsChangePlan {
    QString stop_group;          // the Stop button of this change; none for one without
    bool rows_leave = true;      // the changed messages leave the list
    bool refresh_stats = false;  // the stat cards are counted again after it
    // Its line tells what it did to the storage: the listed sizes of the messages moved to the
    // trash, or the storage freed by a permanent delete (the server's figure before and after).
    std::optional<Change> storage = std::nullopt;
};

// Changes the messages of the confirmed rows as an operation of the list. The rows of the
// messages the server confirmed leave the table and the kept list (when plan.rows_leave) and
// text gives the status line; on failure nothing leaves and the error line shows.
void start_rows_change(ScreenHost& host, ListRole role, std::shared_ptr<MessageListState> list,
                       ConfirmedRows confirmed, RowsChange change, ChangeText text,
                       RowsChangePlan plan);

// The text cut to at most n characters, without a mark.
inline QString cut(const QString& text, qsizetype n) {
    return text.left(n);
}
