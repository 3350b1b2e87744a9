#include "mail/change_ledger.h"

namespace imap_service {

namespace {

// Whether text, after any leading blanks, opens with "[code" followed by "]" or a blank.
bool opens_with_code(QByteArrayView text, QByteArrayView code) {
    text = text.trimmed();
    if (!text.startsWith('[') || text.size() < code.size() + 2) return false;
    const QByteArrayView word = text.sliced(1, code.size());
    const char after = text[code.size() + 1];
    return word.compare(code, Qt::CaseInsensitive) == 0 && (after == ']' || after == ' ');
}

}  // namespace

bool has_code(const Reply& reply, QByteArrayView code) {
    if (opens_with_code(reply.text, code)) return true;
    for (const UntaggedReply& untagged : reply.untagged) {
        const QByteArray& text = untagged.first().text;
        for (const QByteArrayView status : {"OK ", "NO ", "BAD ", "BYE "}) {
            if (text.startsWith(status) && opens_with_code(QByteArrayView(text).sliced(3), code)) {
                return true;
            }
        }
    }
    return false;
}

void Pacer::note(const Reply& reply) {
    if (wait_ && has_code(reply, "THROTTLED")) seen_ = true;
}

bool Pacer::between_chunks() {
    if (!wait_) return true;
    if (seen_) {
        pause_ = pause_.count() == 0 ? FIRST_PAUSE : std::min(pause_ * 2, LONGEST_PAUSE);
    } else {
        pause_ = pause_ / 2 < FIRST_PAUSE ? std::chrono::milliseconds(0) : pause_ / 2;
    }
    seen_ = false;
    const bool slow = pause_.count() > 0;
    if (slow != shown_ && slowed_) slowed_(slow);
    shown_ = slow;
    return !slow || wait_(pause_);
}

void ChangeLedger::open(Session& mail, const QString& folder, std::optional<quint32> listed,
                        bool check_alive) {
    if (std::exchange(selected, false)) return;
    if (std::exchange(read_trash_floor, false)) {
        // The STATUS stands in for the liveness check: any answer shows the session alive, and
        // it costs no round trip more. Not pipelined with anything: a server may answer
        // pipelined commands out of order.
        const QString trash = copies_to.isEmpty() ? _TRASH.get() : copies_to;
        const Reply status =
            mail.command(ImapCommand("STATUS").raw(trash.toUtf8()).raw("(UIDNEXT)"));
        // Without a floor no trash message can be taken for this run's copy: a lost COPY is
        // then simply copied again.
        if (status.ok()) {
            try {
                const std::optional<qint64> next = _status_count(status, trash, "UIDNEXT");
                if (next && *next > 0 && *next <= 0xFFFFFFFFLL) {
                    trash_floor = static_cast<quint32>(*next);
                }
            } catch (const MailError&) {
                // A value no UID can have: no floor.
            }
        }
    } else if (check_alive) {
        _noop_check(mail);
    }
    uidvalidity = _select_listed(mail, folder, listed);
}

void ChangeLedger::check(Session& mail, const Reply& reply) {
    pacer_.note(reply);
    if (reply.ok() || !has_code(reply, "UNAVAILABLE")) return;
    // What is still in flight is left unanswered: a resumed run finds out what became of it.
    const QString said = QString::fromUtf8(reply.text).trimmed();
    mail.close();
    throw MailError(QStringLiteral("The server is unavailable for now: %1").arg(said),
                    QStringLiteral("server_unavailable"), said);
}

}  // namespace imap_service
