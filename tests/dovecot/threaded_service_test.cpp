#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;

// The service as the window uses it: a worker thread holding the session lock, a stop flag
// set from another thread, the folder roles read while a login replaces them.
class ThreadedService : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        server_.seed(make_messages(1000, SeedMessage{}));
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        svc::detect_all_mail_folder(*mail_);
        svc::detect_trash_folder(*mail_);
    }

    DovecotServer server_;
    std::shared_ptr<svc::Session> mail_;
    std::timed_mutex lock_;
    std::atomic<bool> cancel_{false};
};

TEST_F(ThreadedService, StopFromAnotherThreadEndsTheMoveBetweenChunks) {
    std::promise<void> first_chunk;
    std::atomic<bool> signalled{false};
    auto worker = std::async(std::launch::async, [&] {
        std::lock_guard hold(lock_);
        const svc::UidList uids = svc::fetch_uids(*mail_, svc::_ALL_MAIL.get());
        return svc::move_to_trash(
            *mail_, svc::_ALL_MAIL.get(), uids,
            [&](qsizetype, qsizetype) {
                if (!signalled.exchange(true)) first_chunk.set_value();
            },
            [&] { return cancel_.load(); });
    });
    first_chunk.get_future().wait();
    cancel_ = true;
    const qsizetype moved = worker.get();
    EXPECT_GE(moved, 100);
    EXPECT_LT(moved, 1000);
    EXPECT_EQ(moved % 100, 0);
    const auto counts = server_.message_counts();
    EXPECT_EQ(counts.at(QStringLiteral("Trash")), moved);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")), 1000 - moved);
}

TEST_F(ThreadedService, RolesAreReadWholeWhileALoginReplacesThem) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        const QString known[] = {QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("Other")};
        while (!done) {
            const QString value = svc::_ALL_MAIL.get();
            if (value != known[0] && value != known[1]) ++torn;
        }
    });
    for (int i = 0; i < 20; ++i) {
        svc::_ALL_MAIL.set(QStringLiteral("Other"));
        svc::detect_all_mail_folder(*mail_);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(svc::_ALL_MAIL.get(), QStringLiteral("\"[Gmail]/All Mail\""));
}

}  // namespace
