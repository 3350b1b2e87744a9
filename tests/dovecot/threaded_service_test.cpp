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

// The first chunk's report waits until the Stop is in: by then the second chunk's COPY is on
// its way, so the move ends after exactly those two chunks, whatever the threads' speeds.
TEST_F(ThreadedService, StopFromAnotherThreadEndsTheMoveBetweenChunks) {
    std::promise<void> first_chunk;
    std::promise<void> stop_set;
    std::shared_future<void> stopped = stop_set.get_future().share();
    QList<qsizetype> reported;
    auto worker = std::async(std::launch::async, [&] {
        std::lock_guard hold(lock_);
        const svc::UidList uids = svc::fetch_uids(*mail_, svc::_ALL_MAIL.get());
        return svc::move_to_trash(
            *mail_, svc::_ALL_MAIL.get(), uids,
            [&](qsizetype done, qsizetype) {
                reported.append(done);
                if (reported.size() == 1) {
                    first_chunk.set_value();
                    stopped.wait();
                }
            },
            [&] { return cancel_.load(); });
    });
    first_chunk.get_future().wait();
    cancel_ = true;
    stop_set.set_value();
    const qsizetype moved = worker.get();
    EXPECT_EQ(reported, (QList<qsizetype>{100, 200}));
    EXPECT_EQ(moved, 200);
    const auto counts = server_.message_counts();
    EXPECT_EQ(counts.at(QStringLiteral("Trash")), 200);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")), 800);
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
