#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "mail/imap_service.h"

// The bookkeeping shared by the commands that change messages chunk by chunk and the code that
// resumes them after a lost connection. Not for callers outside the mail layer.
namespace imap_service {

// Spaces the chunks of a change while the server answers [THROTTLED]: the pause grows while the
// code repeats and shrinks once answers come without it. Without a wait function it never
// pauses, and the commands go out exactly as they would without it.
class Pacer {
public:
    using Wait = std::function<bool(std::chrono::milliseconds)>;
    using Slowed = std::function<void(bool)>;

    static constexpr std::chrono::milliseconds FIRST_PAUSE{500};
    static constexpr std::chrono::milliseconds LONGEST_PAUSE{4000};

    Pacer() = default;
    Pacer(Wait wait, Slowed slowed) : wait_(std::move(wait)), slowed_(std::move(slowed)) {}

    // Notes a [THROTTLED] code in the tagged text or in an untagged status response.
    void note(const Reply& reply);
    // Whether the next chunk will wait first: a caller then sends what it queued before waiting.
    bool will_pause() const { return wait_ && (seen_ || pause_.count() > 0); }
    // Between two chunks: sets the pause from what the last chunk's answers said and waits it
    // out. False when a stop came during the wait; the next chunk must not go out then.
    bool between_chunks();
    std::chrono::milliseconds pause() const { return pause_; }
    // The work is over: a slowed line is taken back.
    void finish() {
        if (shown_ && slowed_) slowed_(false);
        shown_ = false;
    }

private:
    Wait wait_;
    Slowed slowed_;
    std::chrono::milliseconds pause_{0};
    bool seen_ = false;
    bool shown_ = false;
};

// Whether a reply carries a response code ("[UNAVAILABLE]") in its tagged text or in one of its
// untagged OK, NO, BAD or BYE responses.
bool has_code(const Reply& reply, QByteArrayView code);

// Keeps the account of one run of a change over a list of UIDs: what the server confirmed (the
// caller's report or one of its own), and how far along the list the run got, so that a resumed
// run knows which UIDs were answered for in full, which were sent without their answers, and
// which were never sent. Chunks are worked through in order, so both are prefixes of the list.
class ChangeLedger {
public:
    explicit ChangeLedger(ChangeReport* report, Pacer* pacer = nullptr)
        : report_(report ? *report : own_), pacer_(pacer ? *pacer : own_pacer_) {}

    void done(const UidList& chunk) {
        report_.done += chunk;
        settled_ += chunk.size();
    }
    void stuck(qsizetype n, const Reply& reply) {
        stuck(n);
        note(reply);
    }
    // A chunk whose last command could not be confirmed, for a reason other than a lost link.
    void stuck(qsizetype n) {
        report_.stuck += n;
        settled_ += n;
    }
    void refused(qsizetype n, const Reply& reply) {
        report_.refused += n;
        settled_ += n;
        note(reply);
    }
    // Not in the folder any more when their chunk was worked on (see ChangeReport::gone).
    void gone(qsizetype n) {
        report_.gone += n;
        settled_ += n;
    }
    // Of n messages counted refused, those in moved turn out to have changed after all, and the
    // rest of the n are unknown when unknown is set.
    void refused_after_all(qsizetype n, const UidList& moved, bool unknown) {
        report_.refused -= n;
        report_.done += moved;
        if (unknown) {
            report_.unknown += n - moved.size();
        } else {
            report_.refused += n - moved.size();
        }
    }
    qsizetype count() const { return report_.done.size(); }

    // The first command of the UIDs up to end (an index into the run's list) went out.
    void sent_through(qsizetype end) { sent_ = std::max(sent_, end); }
    qsizetype settled() const { return settled_; }
    qsizetype sent() const { return sent_; }
    // The UIDVALIDITY the run's own SELECT reported; 0 when none was, or before it.
    quint32 uidvalidity = 0;
    // Set by a resumed run's caller that has just selected the folder (at uidvalidity): the
    // run then goes straight to its chunks. Taken by the run.
    bool selected = false;
    // Opens a run: the liveness check and the SELECT, unless the folder is selected already.
    // With read_trash_floor set, the trash's UIDNEXT is read first, in place of the liveness
    // check (see trash_floor).
    void open(Session& mail, const QString& folder, std::optional<quint32> listed,
              bool check_alive = true);
    // Set by a caller that may have to settle a lost COPY: the first open() of the run reads
    // the trash's UIDNEXT into trash_floor. Only a trash message at or above it can be a copy
    // made by this run; what was below it was there before the run began.
    bool read_trash_floor = false;
    std::optional<quint32> trash_floor;
    // The folder the run copies or moves into, whose UIDNEXT is that floor: the trash unless
    // the run's chunk function names another.
    QString copies_to{};
    // UIDs whose COPY the server confirmed in this run, whatever became of the rest of their
    // chunk: when a break loses the rest, the trash need not be asked for them. made: the UIDs
    // their copies got in the trash, when the server named them (COPYUID).
    void copied(const UidList& chunk, const std::vector<quint32>& made) {
        copied_ += chunk;
        made_.insert(made_.end(), made.begin(), made.end());
    }
    const UidList& copied() const { return copied_; }
    const std::vector<quint32>& made_in_trash() const { return made_; }
    // The run moves by UID MOVE, which moves a message whole or not at all: one still in the
    // folder after a break was not moved, and the trash need not be asked.
    bool moves_whole = false;

    // Every answer of a chunk passes here: a throttled answer slows the next chunks, and an
    // [UNAVAILABLE] one ends the session (as a lost link would) so the run can be resumed on
    // a new one.
    void check(Session& mail, const Reply& reply);
    Pacer& pacer() { return pacer_; }
    // Starts a new run: positions count from the start of its list again.
    void restart() {
        settled_ = sent_ = 0;
        copied_.clear();
        made_.clear();
        moves_whole = false;
    }

private:
    void note(const Reply& reply) {
        if (report_.refusal.isEmpty()) report_.refusal = QString::fromUtf8(reply.text).trimmed();
    }

    ChangeReport own_;
    ChangeReport& report_;
    Pacer own_pacer_;
    Pacer& pacer_;
    qsizetype settled_ = 0;
    qsizetype sent_ = 0;
    UidList copied_;
    std::vector<quint32> made_;
};

// The runs of one chunked change over uids in folder, reporting into ledger; see move_to_trash,
// bulk_delete and mark_as_read, which are these with a ledger of their own.
void move_chunks(Session& mail, const QString& folder, const UidList& uids,
                 const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                 std::optional<quint32> listed, ChangeLedger& ledger);
void delete_chunks(Session& mail, const QString& folder, const UidList& uids,
                   const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                   std::optional<quint32> listed, ChangeLedger& ledger);
// move_chunks by UID MOVE, when fast moves are on and the server offers MOVE.
void move_chunks_by_move(Session& mail, const QString& folder, const UidList& uids,
                         const ProgressCallback& progress_callback,
                         const CancelCheck& cancel_check, std::optional<quint32> listed,
                         ChangeLedger& ledger);
void mark_chunks(Session& mail, const QString& folder, const UidList& uids,
                 const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                 std::optional<quint32> listed, ChangeLedger& ledger);
// The same moves into destination instead of the trash.
void move_chunks_to(Session& mail, const QString& folder, const QString& destination,
                    const UidList& uids, const ProgressCallback& progress_callback,
                    const CancelCheck& cancel_check, std::optional<quint32> listed,
                    ChangeLedger& ledger);
void move_chunks_by_move_to(Session& mail, const QString& folder, const QString& destination,
                            const UidList& uids, const ProgressCallback& progress_callback,
                            const CancelCheck& cancel_check, std::optional<quint32> listed,
                            ChangeLedger& ledger);
// A UID COPY of each chunk of 100 into destination, two chunks in flight.
void copy_chunks(Session& mail, const QString& folder, const QString& destination,
                 const UidList& uids, const ProgressCallback& progress_callback,
                 const CancelCheck& cancel_check, std::optional<quint32> listed,
                 ChangeLedger& ledger);
// A UID STORE of item (e.g. "+X-GM-LABELS (Work)") on each chunk of 200, two in flight, as
// mark_chunks sets \Seen.
void store_chunks(Session& mail, const QString& folder, const UidList& uids,
                  const QByteArray& item, const ProgressCallback& progress_callback,
                  const CancelCheck& cancel_check, std::optional<quint32> listed,
                  ChangeLedger& ledger);

// Runs one of the chunk functions above with a ledger of its own: the change's count, and its
// account in report when given.
template <typename Chunks>
qsizetype run_counted(Chunks chunks, Session& mail, const QString& folder, const UidList& uids,
                      const ProgressCallback& progress_callback, const CancelCheck& cancel_check,
                      std::optional<quint32> listed, ChangeReport* report) {
    ChangeLedger ledger(report);
    chunks(mail, folder, uids, progress_callback, cancel_check, listed, ledger);
    return ledger.count();
}

// The plain EXPUNGE that stands in for a UID EXPUNGE the server rejected; see imap_trash.cpp.
bool plain_expunge(Session& mail);

}  // namespace imap_service
