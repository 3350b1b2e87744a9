#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "mail/imap_service.h"

// Long work that outlasts the server: Gmail drops long sessions, answers BYE or [UNAVAILABLE]
// and slows clients with [THROTTLED]. The work reconnects by itself, finds out what became of
// the commands whose answers were lost, and goes on from the first chunk not confirmed.
namespace imap_service {

// What long work needs from its caller to outlast a lost connection.
struct Resilience {
    // A new session for the same account, signed in, its folder roles read again. Throws a
    // FinalFailure when trying again cannot help, any other MailError when it may.
    std::function<std::shared_ptr<Session>()> reopen;
    // Waits this long; false when a stop came meanwhile. Tests put in a clock of their own.
    std::function<bool(std::chrono::milliseconds)> wait;
    // Before each wait for a new connection: the try about to be made, of how many, and how
    // long it waits first.
    std::function<void(int attempt, int tries, std::chrono::seconds delay)> reconnecting;
    // The server asks to slow down (true), or no longer does (false).
    std::function<void(bool)> slowed;
};

// New connections tried after one breaks, before the work gives up with the break's error.
// Tries that made no progress in between count together, so a server that takes the login
// and drops every session at once ends the work as well.
inline constexpr int RECONNECT_TRIES = 5;
// The wait before try n (from 1): 1, 2, 4, 8 and 16 seconds.
std::chrono::seconds reconnect_delay(int attempt);

// A change that failed after the server had confirmed part of it: the failure, and the report
// of what was confirmed until then, which a caller must not lose.
class ChangeCutShort : public MailError {
public:
    ChangeCutShort(const MailError& cause, ChangeReport confirmed)
        : MailError(cause), report(std::move(confirmed)) {}
    ChangeReport report;
};

// MoveToFolder and CopyToFolder go to the target folder (an archive, a label of a server
// without labels); AddLabel and RemoveLabel put or take away Gmail's label target (a label's
// folder reference, or \Inbox).
enum class ChangeKind { MoveToTrash, Delete, MarkRead, MoveToFolder, CopyToFolder, AddLabel, RemoveLabel };

// One change as move_to_trash, bulk_delete, mark_as_read and the functions of the other kinds
// take it.
struct ChangeWork {
    ChangeKind kind = ChangeKind::MoveToTrash;
    QString folder;
    UidList uids;
    std::optional<quint32> listed;  // see _select_listed
    QString target{};
};

// Runs the change as its function does, sending the same commands while nothing breaks. When
// the connection breaks, or the server says it is unavailable: reconnects (see Resilience),
// selects the folder again (another UIDVALIDITY than before ends the work with
// UIDVALIDITY_CHANGED), finds out what became of the chunks sent without their answers, and
// goes on with the UIDs never confirmed; a confirmed chunk is never sent again. For a lost move
// a UID no longer in the folder was moved; one still there and flagged as deleted, or whose
// Message-ID the trash holds, was copied and is only expunged; any other is moved again. A
// deletion's UID no longer there was deleted. A move to another folder is settled as a move to
// the trash is, in that folder; a lost copy is made again unless that folder holds a copy made
// by this run. A read flag or a label is set again. The report counts each
// message once, and mail is the session in use at the end. A stop during a wait ends the work
// with what was confirmed. A failure after something was confirmed (the last try to reconnect
// failed, the server rejected a command) throws ChangeCutShort with what was.
ChangeReport change_resuming(std::shared_ptr<Session>& mail, const ChangeWork& work,
                             const ProgressCallback& progress_callback,
                             const CancelCheck& cancel_check, const Resilience& resilience);

// Empties the trash as empty_trash does, resuming as change_resuming does.
ChangeReport empty_trash_resuming(std::shared_ptr<Session>& mail,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_check, const Resilience& resilience);

// Runs read, and runs it again from its start on a new session when the connection breaks: for
// work that changes nothing. False when a stop came while it waited to reconnect.
bool read_resuming(std::shared_ptr<Session>& mail, const std::function<void(Session&)>& read,
                   const CancelCheck& cancel_check, const Resilience& resilience);

}  // namespace imap_service
