/*
 * Plays a scripted mail server in memory. The builder calls append steps, write() matches client
 * bytes against the client steps, and read_some() walks the steps in order and hands out server
 * bytes. next_ marks the first step not yet passed, while client steps sent ahead of it wait in
 * client_done_. Results go into a shared record under its mutex, and departures from the script
 * are also thrown as MailError.
 */
#include "support/scripted_transport.h"

#include "mail/mail_error.h"

ScriptedTransport::Script& ScriptedTransport::Script::client(QByteArray bytes) {
    steps.append({Step::Client, std::move(bytes)});
    return *this;
}
ScriptedTransport::Script& ScriptedTransport::Script::server(QByteArray bytes) {
    steps.append({Step::Server, std::move(bytes)});
    return *this;
}
ScriptedTransport::Script& ScriptedTransport::Script::close() {
    steps.append(Step{Step::Close, {}});
    return *this;
}
ScriptedTransport::Script& ScriptedTransport::Script::silence() {
    steps.append(Step{Step::Silence, {}});
    return *this;
}

ScriptedTransport::Script& ScriptedTransport::Script::received(QByteArray bytes) {
    steps.append(Step{Step::Received, std::move(bytes)});
    return *this;
}
ScriptedTransport::Script& ScriptedTransport::Script::elapse(std::chrono::milliseconds time) {
    steps.append(Step{Step::Elapse, {}, time});
    return *this;
}

std::function<std::chrono::steady_clock::time_point()> ScriptedTransport::clock() const {
    // The lambda holds its own reference to the record, so the clock keeps working after the
    // transport has moved into the client or been destroyed.
    return [record = record_] {
        std::lock_guard lock(record->mutex);
        return record->now;
    };
}

ScriptedTransport::ScriptedTransport(Script script) : steps_(std::move(script.steps)) {
    update_remaining();
}

void ScriptedTransport::update_remaining() {
    qsizetype remaining = 0;
    // Client steps sent ahead of unread replies are left out. For client, server, client with both
    // commands written at once, next_ is 1 and the count is 1, the server step.
    for (qsizetype i = next_; i < steps_.size(); ++i) remaining += !client_done_.contains(i);
    std::lock_guard lock(record_->mutex);
    record_->remaining = remaining;
}

void ScriptedTransport::write(const QByteArray& bytes) {
    {
        // Recorded before matching, so the record also shows the bytes that go wrong. The lock
        // ends with this block because the mutex is not recursive and is taken again below.
        std::lock_guard lock(record_->mutex);
        record_->sent += bytes;
    }
    pending_ += bytes;
    // A pipelining client may send several commands before reading any reply, so client bytes
    // are matched against the next client steps even past server steps not yet read.
    qsizetype step = next_;
    while (!pending_.isEmpty()) {
        while (step < steps_.size() &&
               (steps_[step].kind != Script::Step::Client || client_done_.contains(step))) {
            ++step;
        }
        if (step >= steps_.size()) {
            std::lock_guard lock(record_->mutex);
            if (record_->mismatch.isEmpty()) record_->mismatch = pending_;
            throw MailError(QStringLiteral("script: unexpected client bytes"));
        }
        const QByteArray& want = steps_[step].bytes;
        const qsizetype done = client_offset_.value(step);
        // A write may end inside a step or span several. For a 9-byte step written as 3 and 6
        // bytes, n is 3 with done 0, then 6 with done 3, which completes it.
        const qsizetype n = std::min(pending_.size(), want.size() - done);
        if (QByteArrayView(pending_).first(n) != QByteArrayView(want).sliced(done, n)) {
            std::lock_guard lock(record_->mutex);
            if (record_->mismatch.isEmpty()) record_->mismatch = pending_;
            throw MailError(QStringLiteral("script: client bytes differ from the script"));
        }
        pending_.remove(0, n);
        client_offset_[step] = done + n;
        if (done + n == want.size()) client_done_.insert(step);
    }
    skip_sent_client_steps();
    update_remaining();
}

void ScriptedTransport::skip_sent_client_steps() {
    while (next_ < steps_.size() && steps_[next_].kind == Script::Step::Client &&
           client_done_.contains(next_)) {
        ++next_;
    }
}

QByteArray ScriptedTransport::read_some(std::size_t max_bytes, std::chrono::milliseconds) {
    skip_sent_client_steps();
    while (next_ < steps_.size() && (steps_[next_].kind == Script::Step::Received ||
                                     steps_[next_].kind == Script::Step::Elapse)) {
        const Script::Step& step = steps_[next_++];
        std::lock_guard lock(record_->mutex);
        if (step.kind == Script::Step::Elapse) {
            record_->now += step.time;
        } else if (!record_->sent.contains(step.bytes)) {
            if (record_->not_received.isEmpty()) record_->not_received = step.bytes;
            throw MailError(
                QStringLiteral("script: the client waits before sending what it should"));
        }
    }
    update_remaining();
    skip_sent_client_steps();
    if (next_ >= steps_.size())
        throw MailError(QStringLiteral("The server closed the connection."));
    Script::Step& step = steps_[next_];
    switch (step.kind) {
        case Script::Step::Client:
            throw MailError(QStringLiteral("script: the client waits for a reply it should not"));
        case Script::Step::Close:
            ++next_;
            update_remaining();
            throw MailError(QStringLiteral("The server closed the connection."));
        case Script::Step::Silence:
            // Thrown at once, so a timeout costs the test no real time. The step is used up, and
            // the next read goes on after it.
            ++next_;
            update_remaining();
            throw MailError(QStringLiteral("The server did not answer in time."));
        case Script::Step::Server:
        case Script::Step::Received:
        case Script::Step::Elapse:
            break;
    }
    // One read never runs on into the next server step, which keeps the scripted splits. A 10-byte
    // step read with max_bytes 4 comes as 4, 4 and 2.
    const qsizetype n =
        std::min<qsizetype>(static_cast<qsizetype>(max_bytes), step.bytes.size() - offset_);
    QByteArray out = step.bytes.mid(offset_, n);
    offset_ += n;
    if (offset_ == step.bytes.size()) {
        ++next_;
        offset_ = 0;
    }
    skip_sent_client_steps();
    update_remaining();
    return out;
}

// Notes the call and leaves the script where it is, so unplayed steps still count as remaining.
void ScriptedTransport::close() noexcept {
    std::lock_guard lock(record_->mutex);
    record_->closed_by_client = true;
}

void ScriptedTransport::abort() noexcept {
    std::lock_guard lock(record_->mutex);
    record_->aborted = true;
}
