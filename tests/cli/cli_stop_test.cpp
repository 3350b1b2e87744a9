#include <gtest/gtest.h>
#include <signal.h>

#include "cli_process.h"
#include "support/dovecot_server.h"
#include "support/imap_relay.h"

namespace cli_test {

namespace {

using Counts = std::map<QString, qsizetype>;

const QString SENDER = QStringLiteral("bulk@list.example");

// Ctrl+C in the middle of a move of 2,000: the relay holds the server's answers once the third
// chunk's COPY is out, so the signal lands while that chunk is in flight.
class CliStop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new DovecotServer;
        server_->start();
        SeedMessage message;
        message.from_address = SENDER.toLatin1();
        server_->seed(make_messages(2000, message));
        server_->stop();
        server_->snapshot();
        certs_dir_ = new QTemporaryDir;
        certs_ = new TestCerts(make_test_certs(certs_dir_->path()));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete certs_;
        delete certs_dir_;
    }
    void SetUp() override {
        server_->stop();
        server_->restore();
        server_->start();
        before_ = server_->message_counts();
        relay_ = std::make_unique<ImapRelay>(server_->settings(), *certs_);
        relay_->arm("UID COPY", 3, ImapRelay::Gate::HoldReplies);
    }

    // Moves the sender's mail; at the held third chunk, sends SIGINT once or twice.
    CliResult move_and_interrupt(int interrupts) {
        return run_cli(
            home_.to(relay_->settings(), server_->user(), server_->password(),
                     {QStringLiteral("delete"), QStringLiteral("--from"), SENDER,
                      QStringLiteral("--yes"), QStringLiteral("--json"), QStringLiteral("--lang"),
                      QStringLiteral("en")}),
            home_.environment(), {}, [&](QProcess& process, QByteArray& err) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!relay_->reached() && std::chrono::steady_clock::now() < deadline) {
                    process.waitForFinished(20);
                }
                ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                EXPECT_TRUE(wait_for_err(process, err, "Stopping"));
                if (interrupts == 2) {
                    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                    // The connection goes at once: the held answers are never needed.
                    EXPECT_TRUE(process.waitForFinished(20000));
                }
                relay_->release();
            });
    }

    static DovecotServer* server_;
    static QTemporaryDir* certs_dir_;
    static TestCerts* certs_;
    CliHome home_;
    std::unique_ptr<ImapRelay> relay_;
    Counts before_;
};

DovecotServer* CliStop::server_ = nullptr;
QTemporaryDir* CliStop::certs_dir_ = nullptr;
TestCerts* CliStop::certs_ = nullptr;

qsizetype sum_of(const Counts& counts) {
    qsizetype total = 0;
    for (const auto& [folder, n] : counts) total += n;
    return total;
}

qsizetype in_trash(const Counts& counts) {
    return counts.at(QStringLiteral("Trash"));
}

TEST_F(CliStop, OneInterruptStopsBetweenChunksAndReportsWhatWasConfirmed) {
    const CliResult result = move_and_interrupt(1);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 3) << result.err.toStdString();
    EXPECT_TRUE(result.json.value(u"stopped").toBool());
    const qsizetype confirmed = result.json.value(u"confirmed").toInteger(-1);
    // The two chunks answered before the hold, and the one in flight once its answers came.
    EXPECT_GE(confirmed, 200);
    EXPECT_LT(confirmed, 2000);
    EXPECT_EQ(result.json.value(u"unknown").toInteger(-1), 0);
    const Counts after = server_->message_counts();
    EXPECT_EQ(in_trash(after), in_trash(before_) + confirmed);
    EXPECT_EQ(after.at(QStringLiteral("INBOX")), before_.at(QStringLiteral("INBOX")) - confirmed);
}

TEST_F(CliStop, ASecondInterruptCutsTheConnectionAtOnce) {
    const CliResult result = move_and_interrupt(2);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 3) << result.err.toStdString();
    EXPECT_TRUE(result.json.value(u"stopped").toBool());
    const qsizetype confirmed = result.json.value(u"confirmed").toInteger(-1);
    const qsizetype unknown = result.json.value(u"unknown").toInteger(-1);
    // The first chunk at least; the next one's answers may be among those held.
    EXPECT_GE(confirmed, 100);
    EXPECT_LT(confirmed, 300);
    EXPECT_GT(unknown, 0);
    // What the server did with the chunks whose answers never came is not claimed either way:
    // the trash holds the confirmed ones and at most those, and no message is lost.
    const Counts after = server_->message_counts();
    const qsizetype copied = in_trash(after) - in_trash(before_);
    EXPECT_GE(copied, confirmed);
    EXPECT_LE(copied, confirmed + unknown);
    EXPECT_GE(sum_of(after), sum_of(before_));
    EXPECT_LE(sum_of(after), sum_of(before_) + unknown);
}

}  // namespace

}  // namespace cli_test
