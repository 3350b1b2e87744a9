/*
 * Runs IMAP commands over one blocking transport and checks each answer against size, count and
 * time limits. Bytes go from fill() into buffer_, read_line() and read_exact() cut them at pos_,
 * read_response() joins text and literals into one reply, and read_step() sorts that reply into an
 * Exchange. command() waits for its own answer, while send() and receive() share outgoing_ and
 * pending_, so replies must arrive in the order of sending. read_greeting() must come first, or
 * the greeting would be taken for part of the first command's answer. A failure inside talk()
 * closes the session for good; a refused command leaves it usable.
 */
#include "mail/imap_client.h"

#include <cstring>

#include "mail/mail_error.h"

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

// The size announced by a line ending in "{N}" (or literal8 "~{N}"), or -1 when there is none.
// A malformed or oversized announcement throws, so a hostile server cannot make us allocate.
qsizetype announced_literal(const QByteArray& line, qsizetype cap) {
    // For "BODY[HEADER] {42}" the digits between the last brace and the end give 42. Text such as
    // "{abc}" or "{}" is an ordinary line end and gives -1, so the caller must tell -1 from 0, a
    // real literal of no bytes.
    if (!line.endsWith('}')) return -1;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0) return -1;
    const QByteArrayView digits(line.constData() + open + 1, line.size() - open - 2);
    if (digits.isEmpty()) return -1;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most cap before the next multiplication and a
        // long row of digits is refused early instead of overflowing.
        if (value > cap) {
            throw MailError(
                QStringLiteral("The server announced a literal of more than %1 bytes.").arg(cap));
        }
    }
    return static_cast<qsizetype>(value);
}

QString readable(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

}  // namespace

MailError rejection(const Reply& reply) {
    return MailError(
        QStringLiteral("The server rejected the command: %1").arg(readable(reply.text)));
}

// An empty clock falls back to the real steady clock. uids_left_ reads limits_, which is declared
// before it and so is already set.
ImapClient::ImapClient(std::unique_ptr<Transport> transport, ReaderLimits limits, SteadyClock clock)
    : transport_(std::move(transport)),
      limits_(limits),
      clock_(clock ? std::move(clock) : SteadyClock(&std::chrono::steady_clock::now)),
      uids_left_(limits_.max_uids) {
    start_deadline(limits_.command_deadline);
}

ImapClient::~ImapClient() {
    close();
}

// May be called repeatedly: closed_ keeps the transport from being closed twice. Clearing pending_
// is what fails the commands still waiting, as receive() then finds none to read for.
void ImapClient::close() noexcept {
    if (!closed_ && transport_) transport_->close();
    closed_ = true;
    pending_.clear();
    outgoing_.clear();
}

void ImapClient::abort() noexcept {
    // Set before the stream is shut down, so closed() is already true when the blocked thread
    // wakes. The buffers and queues are left alone because that thread may be using them; its own
    // talk() clears the queues as the error passes through.
    aborted_ = true;
    transport_->abort();
}

void ImapClient::fail(const QString& text) {
    // Closing before the throw is the sign by which talk() knows that this text already names the
    // cause and must be kept.
    close();
    throw MailError(text);
}

void ImapClient::start_deadline(std::chrono::milliseconds deadline) {
    deadline_ = clock_() + deadline;
    deadline_length_ = deadline;
}

// Returns only after adding at least one byte to buffer_, otherwise it throws. It may move the
// unread bytes to the front and change pos_, so callers must not keep pointers or absolute
// positions across it.
void ImapClient::fill() {
    if (pos_ == buffer_.size()) {
        // Everything was read: let go of the room a long answer took, for the next read to
        // start afresh instead of keeping it for the rest of the session.
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        // Waiting until half is consumed keeps the copying cheap: no more bytes are moved than
        // were already read. With 10 bytes and pos_ at 5, the last 5 move.
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    // A read gives up when the command's time is out, however the bytes trickle in.
    for (;;) {
        // Rounded up, so a remaining 0.4 ms still counts as 1 ms; rounding down would give 0 and
        // end the command early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - clock_());
        if (left.count() <= 0) {
            fail(QStringLiteral("The server did not finish its answer within %1 seconds.")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(deadline_length_)
                              .count()));
        }
        const QByteArray bytes = transport_->read_some(kReadChunk, left);
        if (!bytes.isEmpty()) {
            heard();
            buffer_ += bytes;
            return;
        }
    }
}

QByteArray ImapClient::read_line() {
    qsizetype scanned = 0;  // bytes after pos_ known to hold no line end
    for (;;) {
        const char* begin = buffer_.constData();
        // Starts after the bytes already searched, so a long line arriving in many chunks is not
        // scanned from its start each time. scanned counts from pos_ and so stays right when
        // fill() shifts the buffer.
        const qsizetype from = pos_ + scanned;
        const void* hit = std::memchr(begin + from, '\n', buffer_.size() - from);
        if (hit) {
            const qsizetype end = static_cast<const char*>(hit) - begin;
            qsizetype stop = end;
            // Both CRLF and a bare LF end a line; the check against pos_ keeps an empty line from
            // looking at a byte of the previous one.
            if (stop > pos_ && buffer_[stop - 1] == '\r') --stop;
            QByteArray line = buffer_.mid(pos_, stop - pos_);
            pos_ = end + 1;
            return line;
        }
        scanned = buffer_.size() - pos_;
        if (scanned > limits_.max_line) {
            fail(QStringLiteral("The server sent a line longer than %1 bytes.")
                     .arg(limits_.max_line));
        }
        fill();
    }
}

QByteArray ImapClient::read_exact(qsizetype n) {
    while (buffer_.size() - pos_ < n) fill();
    // Literal bytes are taken by count, so line ends and braces inside them are not interpreted.
    // For n of 0 nothing is read and the result is empty.
    QByteArray bytes = buffer_.mid(pos_, n);
    pos_ += n;
    return bytes;
}

UntaggedReply ImapClient::read_response() {
    UntaggedReply parts;
    qsizetype total = 0;
    QByteArray text = read_line();
    for (;;) {
        // Each pass handles one text: if it announces a literal, the bytes and the text after them
        // follow; if not, the response is complete. The result therefore holds at least one part,
        // and its last part has no literal, which lets callers use first() unchecked.
        const qsizetype size = announced_literal(text, limits_.max_literal);
        // The part after this literal would be one too many: nothing more of it is read.
        if (size >= 0 && parts.size() + 2 > limits_.max_parts) {
            fail(QStringLiteral("The server sent a reply of more than %1 parts.")
                     .arg(limits_.max_parts));
        }
        // The announced size is counted before the literal is read, so a reply over the limit
        // fails without its bytes being taken in.
        total += text.size() + (size < 0 ? 0 : size + ReaderLimits::PART_COST);
        if (total > limits_.max_response) {
            fail(QStringLiteral("The server sent a reply larger than %1 bytes.")
                     .arg(limits_.max_response));
        }
        if (size < 0) {
            parts.append({std::move(text), std::nullopt});
            return parts;
        }
        QByteArray literal = read_exact(size);
        parts.append({std::move(text), std::move(literal)});
        text = read_line();
    }
}

void ImapClient::read_greeting() {
    try {
        start_deadline(limits_.command_deadline);
        const UntaggedReply greeting = read_response();
        const QByteArray& first = greeting.first().text;
        // PREAUTH is accepted like OK: the session is open and the server already regards it as
        // logged in.
        if (first.startsWith("* OK") || first.startsWith("* PREAUTH")) return;
        if (first.startsWith("* BYE")) {
            fail(QStringLiteral("The server refused the connection: %1")
                     .arg(readable(first.mid(5))));
        }
        fail(QStringLiteral("The server sent no IMAP greeting."));
    } catch (const MailError&) {
        // Errors from the transport or announced_literal() do not pass through fail(), so the
        // stream is closed here; after fail() this does nothing more.
        close();
        throw;
    }
}

QByteArray ImapClient::next_tag() {
    return 'A' + QByteArray::number(next_tag_++);
}

ImapClient::Step ImapClient::read_step(Exchange& exchange, bool continuation_allowed) {
    UntaggedReply response = read_response();
    QByteArray& first = response.first().text;
    if (first.startsWith("* ")) {
        // Kept because a server often says BYE and then drops the stream; talk() can then give
        // this reason instead of a bare read error. It is still stored as an untagged reply, since
        // a normal logout sends one too.
        if (first.startsWith("* BYE")) bye_ = first.mid(5);
        first.remove(0, 2);
        for (const ReplyPart& part : response) {
            // read_response() limits a single response; this sum limits all the untagged ones of
            // the command together.
            exchange.untagged_bytes +=
                part.text.size() +
                (part.literal ? part.literal->size() + ReaderLimits::PART_COST : 0);
        }
        if (exchange.untagged_bytes > limits_.max_response) {
            fail(QStringLiteral("The server sent a reply larger than %1 bytes.")
                     .arg(limits_.max_response));
        }
        if (exchange.reply.untagged.size() >= limits_.max_untagged) {
            fail(QStringLiteral("The server sent more than %1 untagged replies to one command.")
                     .arg(limits_.max_untagged));
        }
        exchange.reply.untagged.append(std::move(response));
        return Step::Untagged;
    }
    if (first.startsWith('+')) {
        if (continuation_allowed) return Step::Continuation;
        fail(QStringLiteral("The server sent an unexpected continuation request."));
    }
    // The blank belongs to the comparison: without it a reply tagged "A10" would pass for "A1". A
    // tagged reply that holds a literal is refused as well.
    const QByteArray tag_prefix = exchange.tag + ' ';
    if (!first.startsWith(tag_prefix) || response.size() != 1) {
        fail(QStringLiteral("The server sent an unexpected reply: %1")
                 .arg(readable(first.left(200))));
    }
    // "A3 NO Not found" gives the word NO and the text "Not found"; a bare "A3 OK" gives an empty
    // text.
    const QByteArray rest = first.mid(tag_prefix.size());
    const qsizetype blank = rest.indexOf(' ');
    const QByteArray word = (blank < 0 ? rest : rest.left(blank)).toUpper();
    exchange.reply.text = blank < 0 ? QByteArray() : rest.mid(blank + 1);
    if (word == "OK") {
        exchange.reply.status = ReplyStatus::Ok;
    } else if (word == "NO") {
        exchange.reply.status = ReplyStatus::No;
    } else if (word == "BAD") {
        // The stream stays in step: only this command failed.
        exchange.reply.status = ReplyStatus::Bad;
    } else {
        fail(QStringLiteral("The server sent an unreadable status: %1")
                 .arg(readable(first.left(200))));
    }
    return Step::Done;
}

void ImapClient::talk(const std::function<void()>& exchange) {
    if (closed()) throw MailError(QStringLiteral("The connection to the server is closed."));
    try {
        exchange();
    } catch (const MailError&) {
        // A stream that failed mid-reply is out of step for good.
        if (closed_) throw;
        close();
        if (!bye_.isEmpty()) {
            throw MailError(
                QStringLiteral("The server closed the connection: %1").arg(readable(bye_)));
        }
        throw;
    }
}

Reply ImapClient::command(const ImapCommand& command) {
    return this->command(command, limits_.command_deadline);
}

Reply ImapClient::command(const ImapCommand& command, std::chrono::milliseconds deadline) {
    // Replies come in order, so the answers to queued commands would arrive first and be taken as
    // wrong tags.
    if (!pending_.empty()) {
        throw MailError(
            QStringLiteral("Command refused: earlier commands still wait for their replies."));
    }
    Exchange exchange(next_tag());
    const QList<ImapCommand::Piece> pieces = command.wire_pieces(exchange.tag);
    talk([&] {
        start_deadline(deadline);
        for (const ImapCommand::Piece& piece : pieces) {
            transport_->write(piece.bytes);
            heard();
            if (!piece.waits_for_continuation) break;
            Step step;
            // Untagged data may come before the server asks for the literal, so it is collected
            // until either a continuation or the final status arrives.
            while ((step = read_step(exchange, true)) == Step::Untagged) {
            }
            // The remaining pieces must not be sent: the server is not waiting for them and would
            // read them as new commands.
            if (step == Step::Done) return;  // the server refused the literal
        }
        while (read_step(exchange, false) != Step::Done) {
        }
    });
    // Thrown outside talk(), so a BAD does not close the session.
    if (exchange.reply.status == ReplyStatus::Bad) throw rejection(exchange.reply);
    return exchange.reply;
}

QByteArray ImapClient::send(const ImapCommand& command) {
    if (closed()) throw MailError(QStringLiteral("The connection to the server is closed."));
    const QByteArray tag = next_tag();
    const QList<ImapCommand::Piece> pieces = command.wire_pieces(tag);
    // More than one piece means a literal, whose bytes may go out only after the server's
    // continuation. The tag is already used up then, which leaves a harmless gap in the numbering.
    if (pieces.size() != 1) {
        throw MailError(QStringLiteral("Command refused: a literal cannot be pipelined."));
    }
    // Held until the next reply is wanted, so commands sent together leave in one write.
    outgoing_ += pieces.first().bytes;
    pending_.emplace_back(tag);
    return tag;
}

Reply ImapClient::receive() {
    if (pending_.empty()) {
        throw MailError(QStringLiteral("No command is waiting for its reply."));
    }
    talk([&] {
        if (!outgoing_.isEmpty()) {
            transport_->write(outgoing_);
            heard();
            outgoing_.clear();
        }
        // Measured from when the server can start on this command: the earlier replies are in.
        start_deadline(limits_.command_deadline);
        // Reads into the oldest waiting exchange, so a reply with a later command's tag fails the
        // stream. On failure close() empties pending_, and the throw skips the front() and
        // pop_front() below.
        while (read_step(pending_.front(), false) != Step::Done) {
        }
    });
    Reply reply = std::move(pending_.front().reply);
    pending_.pop_front();
    return reply;
}

void ImapClient::flush() {
    // With nothing queued this returns before talk(), so it does not throw even on a closed
    // session.
    if (outgoing_.isEmpty()) return;
    talk([&] {
        transport_->write(outgoing_);
        heard();
        outgoing_.clear();
    });
}

QList<Reply> ImapClient::pipeline(const QList<ImapCommand>& commands) {
    // Everything is queued first, so the first receive() writes it all at once. Start with nothing
    // pending, because receive() hands out the oldest waiting reply first.
    for (const ImapCommand& command : commands) send(command);
    QList<Reply> replies;
    for (qsizetype i = 0; i < commands.size(); ++i) replies.append(receive());
    return replies;
}
