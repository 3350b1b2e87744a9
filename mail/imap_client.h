#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "mail/imap_command.h"
#include "mail/imap_reply.h"
#include "mail/transport.h"

// Limits that keep a hostile or broken server from exhausting memory.
struct ReaderLimits {
    // A SEARCH answer over a large mailbox is one long line: 16 MiB holds two million UIDs.
    qsizetype max_line = 16 << 20;
    qsizetype max_literal = 16 << 20;    // we only ever fetch header blocks
    qsizetype max_response = 256 << 20;  // all untagged data of one command
};

// One reply of a pipeline: the reply, or the error text when the server answered BAD.
struct PipelinedReply {
    Reply reply;
    std::optional<QString> rejected;
};

// A blocking, thread-agnostic IMAP client over one transport. Whoever holds the session lock
// may call it. Tags are "A1", "A2", ... in order.
class ImapClient {
public:
    explicit ImapClient(std::unique_ptr<Transport> transport, ReaderLimits limits = {});
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Reads the server greeting; a BYE or an unreadable greeting throws.
    void read_greeting();

    // Sends the command and reads until its tagged reply. OK and NO come back;
    // BAD, a tagged reply for another tag, a broken stream or a time-out throw MailError.
    Reply command(const ImapCommand& command);

    // Sends the commands back to back and then reads their replies in order, saving a round
    // trip per command when the caller needs no answer before the next one. A BAD answer is
    // that command's outcome; a broken stream or a time-out throws as command() does.
    QList<PipelinedReply> pipeline(const QList<ImapCommand>& commands);

    // Closes the stream; every later command fails.
    void close() noexcept;
    bool closed() const noexcept { return closed_; }

private:
    struct Exchange {
        explicit Exchange(QByteArray t) : tag(std::move(t)) {}
        QByteArray tag;
        Reply reply;
        std::optional<QString> rejected;  // set when the server answered BAD
        qsizetype untagged_bytes = 0;
    };
    enum class Step { Untagged, Continuation, Done };

    QByteArray next_tag();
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
    QByteArray buffer_;
    qsizetype pos_ = 0;
    unsigned next_tag_ = 1;
    QByteArray bye_;
    bool closed_ = false;
};
