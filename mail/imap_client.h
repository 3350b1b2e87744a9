#pragma once

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "mail/imap_command.h"
#include "mail/imap_reply.h"
#include "mail/mail_error.h"
#include "mail/transport.h"

// Limits that keep a hostile or broken server from exhausting memory or holding the session.
struct ReaderLimits {
    // A SEARCH answer over a large mailbox is one long line: 16 MiB holds two million UIDs.
    qsizetype max_line = 16 << 20;
    qsizetype max_literal = 16 << 20;    // we only ever fetch header blocks
    qsizetype max_response = 256 << 20;  // all untagged data of one command
    // Untagged replies of one command: empty lines cost no bytes but still cost memory.
    qsizetype max_untagged = 500'000;
    // Parts of one response (the text around each literal): the largest we ask for holds one
    // literal, a header block or a mailbox name. Each literal adds a part, whose bookkeeping
    // costs the reader about PART_COST beyond its bytes; max_response counts that too, so a
    // reply of countless empty literals ("{0}") cannot take many times more memory than it sends.
    qsizetype max_parts = 100;
    static constexpr qsizetype PART_COST = 128;
    // UIDs that the searches of one operation may hand on in all, however many searches it
    // makes: two million is more than a Gmail mailbox holds in practice, and each UID handed on
    // costs memory that a server must not choose.
    qsizetype max_uids = 2'000'000;
    // The read time-out restarts with every byte, so a server trickling its answer would hold
    // the session for ever without an overall limit. Ten minutes leaves room for the slowest
    // search or expunge of a large mailbox; a read waits no longer than what is left of it.
    std::chrono::milliseconds command_deadline{std::chrono::minutes(10)};
};

// The clock the command deadline is measured on; tests put in a clock of their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// A blocking, thread-agnostic IMAP client over one transport. Whoever holds the session lock
// may call it. Tags are "A1", "A2", ... in order.
class ImapClient {
public:
    explicit ImapClient(std::unique_ptr<Transport> transport, ReaderLimits limits = {},
                        SteadyClock clock = {});
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Reads the server greeting; a BYE or an unreadable greeting throws.
    void read_greeting();

    // Sends the command and reads until its tagged reply. OK and NO come back;
    // BAD, a tagged reply for another tag, a broken stream or a time-out throw MailError.
    // Refused while pipelined commands still wait for their replies.
    Reply command(const ImapCommand& command);
    // The same, waiting no longer than deadline for the whole reply instead of the
    // command_deadline of the limits.
    Reply command(const ImapCommand& command, std::chrono::milliseconds deadline);

    // Pipelining: send() queues a command and gives its tag; receive() writes whatever is queued
    // in one piece and reads the reply of the oldest command still waiting, so a caller can keep
    // commands in flight across several steps and take their replies in order. Each reply keeps its
    // own status: a BAD is that command's outcome (ReplyStatus::Bad), not a failure of the stream.
    // A broken stream or a time-out throws and fails every command still waiting. A command holding
    // a literal cannot be pipelined.
    QByteArray send(const ImapCommand& command);
    Reply receive();
    // Writes what send() queued without waiting for a reply, so the server works on it while
    // the caller waits for something else.
    void flush();
    qsizetype pending() const noexcept { return static_cast<qsizetype>(pending_.size()); }

    // Sends the commands back to back, then reads their replies in order.
    QList<Reply> pipeline(const QList<ImapCommand>& commands);

    // What the server said it can do after the login (CAPABILITY words, upper-cased); absent
    // until it said so. Kept with the session because an extension may be asked for only when
    // this session's server offered it.
    const std::optional<QList<QByteArray>>& capabilities() const noexcept { return capabilities_; }
    void set_capabilities(QList<QByteArray> words) { capabilities_ = std::move(words); }

    // The UIDs that searches may still hand on before the operation running now has had
    // max_uids in all. An operation starts with the whole budget (reset_uid_budget); a new
    // session has it too.
    qsizetype uids_left() const noexcept { return uids_left_; }
    const ReaderLimits& limits() const noexcept { return limits_; }
    void reset_uid_budget() noexcept { uids_left_ = limits_.max_uids; }
    // Counts n UIDs handed on; never more than uids_left().
    void take_uids(qsizetype n) noexcept { uids_left_ -= std::min(n, uids_left_); }

    // Closes the stream; every later command fails.
    void close() noexcept;
    // Safe from any thread while another one is inside a command: the stream is shut down, a
    // blocked read fails at once with a MailError, and the session counts as closed.
    void abort() noexcept;
    bool closed() const noexcept { return closed_ || aborted_; }
    // How long nothing has passed on the stream either way (the last byte read or written), on
    // the real steady clock; safe from any thread. What tells a server still answering from one
    // that went silent.
    std::chrono::steady_clock::duration quiet_for() const noexcept {
        return std::chrono::steady_clock::now() -
               std::chrono::steady_clock::time_point(
                   std::chrono::steady_clock::duration(last_heard_.load()));
    }

private:
    struct Exchange {
        explicit Exchange(QByteArray t) : tag(std::move(t)) {}
        QByteArray tag;
        Reply reply;
        qsizetype untagged_bytes = 0;
    };
    enum class Step { Untagged, Continuation, Done };

    QByteArray next_tag();
    void start_deadline(std::chrono::milliseconds deadline);
    // Reads one response while waiting for exchange's completion.
    Step read_step(Exchange& exchange, bool continuation_allowed);
    // Runs an exchange; a failure of the stream closes it, naming the server's BYE if any.
    void talk(const std::function<void()>& exchange);

    // One logical server line: "* ...", "+ ...", "tag ...", with literals split into parts.
    UntaggedReply read_response();
    QByteArray read_line();
    QByteArray read_exact(qsizetype n);
    void fill();
    [[noreturn]] void fail(const QString& text);

    std::unique_ptr<Transport> transport_;
    ReaderLimits limits_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds deadline_length_{0};  // what deadline_ allowed, for its failure text
    QByteArray buffer_;
    qsizetype pos_ = 0;
    unsigned next_tag_ = 1;
    std::deque<Exchange> pending_;  // sent by send(), replies not yet received
    QByteArray outgoing_;           // commands of send() not yet written
    QByteArray bye_;
    std::optional<QList<QByteArray>> capabilities_;
    qsizetype uids_left_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<std::chrono::steady_clock::rep> last_heard_{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    void heard() noexcept {
        last_heard_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }
};

// The failure that a command answered with BAD stands for, carrying the server's text.
MailError rejection(const Reply& reply);
