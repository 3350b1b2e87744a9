// Throughput of the IMAP reply reader on a realistic header FETCH: 100 messages, each with
// its UID, size and a header block as a literal, the way a page of the message list arrives.
#include <benchmark/benchmark.h>

#include "mail/imap_client.h"

namespace {

// Plays back recorded server bytes and swallows what the client sends.
class ReplayTransport final : public Transport {
public:
    explicit ReplayTransport(QByteArray reply) : reply_(std::move(reply)) {}
    void write(const QByteArray&) override {}
    QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds) override {
        const qsizetype n =
            std::min<qsizetype>(static_cast<qsizetype>(max_bytes), reply_.size() - offset_);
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

QByteArray fetch_reply(const QByteArray& tag) {
    QByteArray reply;
    for (int i = 1; i <= 100; ++i) {
        const QByteArray header =
            "From: \"Newsletter " + QByteArray::number(i) + "\" <news" + QByteArray::number(i) +
            "@shop.example.com>\r\n"
            "Subject: =?UTF-8?B?w5xiZXIgZGllIFdvY2hlOiBBbmdlYm90ZSBmw7xyIFNpZQ==?= " +
            QByteArray::number(i) +
            "\r\n"
            "Date: Mon, 12 Feb 2024 10:11:12 +0000\r\n\r\n";
        reply += "* " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(40000 + i) +
                 " RFC822.SIZE " + QByteArray::number(12000 + i * 37) +
                 " BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {" + QByteArray::number(header.size()) +
                 "}\r\n" + header + ")\r\n";
    }
    reply += tag + " OK Success\r\n";
    return reply;
}

void BM_ReadHeaderFetch(benchmark::State& state) {
    // Each command gets the next tag, so record a session of 64 replies and replay it.
    constexpr unsigned kCommands = 64;
    QByteArray session;
    for (unsigned i = 1; i <= kCommands; ++i) session += fetch_reply('A' + QByteArray::number(i));
    qsizetype bytes = 0;
    unsigned sent = kCommands;
    std::unique_ptr<ImapClient> client;
    for (auto _ : state) {
        if (sent == kCommands) {
            state.PauseTiming();
            client = std::make_unique<ImapClient>(std::make_unique<ReplayTransport>(session));
            sent = 0;
            state.ResumeTiming();
        }
        const Reply reply = client->command(ImapCommand("UID FETCH").raw("1:100"));
        benchmark::DoNotOptimize(reply.untagged.size());
        ++sent;
    }
    bytes = static_cast<qsizetype>(state.iterations()) * (session.size() / kCommands);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadHeaderFetch);

}  // namespace

BENCHMARK_MAIN();
