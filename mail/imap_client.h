#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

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

    // Closes the stream; every later command fails.
    void close() noexcept;
    bool closed() const noexcept { return closed_; }

private:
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
    bool closed_ = false;
};
