// Feeds arbitrary server bytes, cut into arbitrary reads, to the reply reader. Any outcome but
// a reply or a MailError (a crash, a hang, a sanitizer report, runaway memory) is a bug.
#include <cstdint>

#include "mail/imap_client.h"
#include "mail/mail_error.h"

namespace {

class FuzzTransport final : public Transport {
public:
    FuzzTransport(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void write(const QByteArray&) override {}
    QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds) override {
        if (offset_ >= size_) throw MailError(QStringLiteral("closed"));
        // The first byte of each read decides its length, so the fuzzer controls the cuts.
        const size_t want = 1 + data_[offset_++] % 64;
        const size_t n = std::min({want, max_bytes, size_ - offset_});
        QByteArray out(reinterpret_cast<const char*>(data_ + offset_), static_cast<qsizetype>(n));
        offset_ += n;
        return out;
    }
    void close() noexcept override {}
    void abort() noexcept override {}

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReaderLimits limits;
    limits.max_line = 4096;
    limits.max_literal = 4096;
    limits.max_response = 1 << 16;
    ImapClient client(std::make_unique<FuzzTransport>(data, size), limits);
    try {
        client.read_greeting();
        for (int i = 0; i < 4; ++i) client.command(ImapCommand("NOOP"));
    } catch (const MailError&) {
    }
    return 0;
}
