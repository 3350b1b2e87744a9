// Peak memory of one UID SEARCH whose answer is a 16 MiB line, the largest the reader takes:
// from the bytes arriving to the UID list handed to a screen. Prints the peak resident memory
// the search added (VmHWM after it, less VmRSS before it) for three answers: large UIDs that
// stay under the count cap, one short UID repeated past it (the search fails), and a mailbox of
// 100,000 messages for comparison.
#include <QFile>
#include <cstdio>

#include "mail/imap_service.h"

namespace {

class ReplayTransport final : public Transport {
public:
    explicit ReplayTransport(QByteArray reply) : reply_(std::move(reply)) {}
    void write(const QByteArray&) override {}
    QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds) override {
        const qsizetype n =
            std::min<qsizetype>(static_cast<qsizetype>(max_bytes), reply_.size() - offset_);
        if (n == 0) throw MailError(QStringLiteral("The server closed the connection."));
        QByteArray out = reply_.mid(offset_, n);
        offset_ += n;
        return out;
    }
    void close() noexcept override {}
    void abort() noexcept override {}

private:
    QByteArray reply_;
    qsizetype offset_ = 0;
};

long status_kib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLong();
    }
    return -1;
}

// A SEARCH answer of at most line_bytes, UIDs counting up from first by step.
QByteArray search_answer(quint32 first, quint32 step, qsizetype line_bytes) {
    QByteArray line = "* SEARCH";
    line.reserve(line_bytes + 16);
    for (quint32 uid = first;; uid += step) {
        const QByteArray word = ' ' + QByteArray::number(uid);
        if (line.size() + word.size() > line_bytes) break;
        line += word;
    }
    return line + "\r\nA1 OK SEARCH completed\r\n";
}

void measure(const char* name, QByteArray answer) {
    const qsizetype bytes = answer.size();
    ImapClient session(std::make_unique<ReplayTransport>(std::move(answer)));
    // Restart the high-water mark so it holds this search only.
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
    const long before = status_kib("VmRSS:");
    QString outcome;
    try {
        const imap_service::UidList uids = imap_service::search_uids(session, "ALL");
        outcome = QStringLiteral("%1 UIDs").arg(uids.size());
    } catch (const MailError& error) {
        outcome = QStringLiteral("failed: ") + error.text();
    }
    const long peak = status_kib("VmHWM:");
    std::printf("%-28s answer %6.1f MiB  peak added %7.1f MiB  %s\n", name,
                static_cast<double>(bytes) / (1 << 20), static_cast<double>(peak - before) / 1024,
                outcome.toUtf8().constData());
}

}  // namespace

int main() {
    const qsizetype line = 16 << 20;
    measure("16 MiB, 8-digit UIDs", search_answer(10'000'000, 1, line - 64));
    measure("16 MiB, the UID 1 repeated", search_answer(1, 0, line - 64));
    measure("100,000 messages", search_answer(1, 1, 700'000));
    return 0;
}
