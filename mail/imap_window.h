#pragma once

#include <QHash>
#include <functional>
#include <map>

#include "mail/imap_service.h"

// Keeping several independent steps of one operation in flight on the session, for the commands
// whose answers nothing else waits on (header fetches, searches): the server still receives them
// one after the other, in the order a one-by-one client would send them, but the link's round
// trip is paid once per window rather than once per step.
namespace imap_service {

// Steps in flight at most. Thirty-two send a whole page of 2,000 headers, or the ranking's 30
// exact counts, in one flight: a slow link costs about one round trip for each, not one per
// four chunks. A stop may then have up to 32 answers to read and drop.
inline constexpr qsizetype WINDOW_STEPS = 32;

// Works through steps 0 .. count - 1: send(k) queues step k's commands with mail.send(), and
// take_in(k) reads their replies with mail.receive() and uses them. Steps are sent and taken in
// in order, at most WINDOW_STEPS of them sent but not yet taken in. The cancel predicate is
// asked before each send and again before each reply is taken in; once it says stop, nothing
// more is sent and the replies still in flight are read and dropped, so a stop keeps exactly
// the steps taken in before it. A broken session throws from take_in; any other failure of
// take_in is thrown once the replies in flight are read and dropped.
void run_window(Session& mail, qsizetype count, const std::function<void(qsizetype)>& send,
                const std::function<void(qsizetype)>& take_in,
                const CancelCheck& cancel_check = {});

// Reads and drops the replies still in flight, so the session stays in step for the next
// operation. A broken stream ends the reading: the session is closed and the next command says so.
void drain(Session& mail);

// Sorts the FETCH answers of pipelined chunks by the chunk whose UIDs hold them. A server may
// work on pipelined fetches in parallel (Dovecot does) and send the data of later chunks
// before the completion of an earlier one; each chunk still gets exactly its own messages, so
// a refused chunk drops only its own, and a stop drops the data of every chunk not taken in.
class ChunkAnswers {
public:
    ChunkAnswers(const UidList& uids, qsizetype chunk_size);
    // Chunk k's FETCH answers, in arrival order, once its reply is in: those that came early
    // with the replies of earlier chunks, then those of its own reply. The answers in this reply
    // for chunks still in flight (the next WINDOW_STEPS - 1) are kept for them; those for any
    // other chunk, or for a UID that belongs to no chunk, are dropped; an answer without a
    // UID stays with the reply it came with.
    QList<UntaggedReply> take(qsizetype k, const Reply& reply);

private:
    QHash<quint64, qsizetype> chunk_of_;
    std::map<qsizetype, QList<UntaggedReply>> early_;
};

}  // namespace imap_service
