/*
 * Seeds one Dovecot per test suite, snapshots it, and puts the snapshot back before each case, so
 * that cases may change mail freely without seeding again. A case's command line goes from run()
 * through to_server(), which adds the server and the login, to run_cli(). Once relay() has been
 * called, those commands go through the relay, while the counts are still asked of the server
 * itself.
 */
#include <gtest/gtest.h>

#include "cli_mailbox.h"
#include "mail/imap_service.h"

namespace cli_test {

DovecotServer* MailboxCase::server_ = nullptr;
QTemporaryDir* MailboxCase::certs_dir_ = nullptr;
TestCerts* MailboxCase::certs_ = nullptr;

QList<SeedMessage> small_mailbox() {
    // With i counted from 0, every third message is from 2022 (50 of 150) and every fourth is
    // unread: 0, 4, ... 148, which makes 38. The friends below add 10 unread, so the inbox has 48;
    // the search tests rely on these numbers.
    QList<SeedMessage> messages =
        make_messages(150, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.from_address = NEWS.toLatin1();
            const int year = i % 3 == 0 ? 2022 : 2023;
            m.internal_date = QDateTime(QDate(year, 6, 1), QTime(9, 0), Qt::UTC);
            m.seen = i % 4 != 0;
        });
    messages += make_messages(40, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.from_address = "friend" + QByteArray::number(i) + "@example.org";
        m.internal_date = QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);
        m.seen = i % 4 != 0;
    });
    messages += make_messages(3, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = BIG.toLatin1();
        m.size = 200 * 1024;
        m.seen = true;
        m.internal_date = QDateTime(QDate(2024, 2, 1), QTime(9, 0), Qt::UTC);
    });
    // One template serves four folders: what is not set again carries over to the next batch, so
    // seen stays true and none of these adds an unread message.
    SeedMessage other;
    other.from_address = NEWS.toLatin1();
    other.seen = true;
    other.folder = QStringLiteral("Work");
    messages += make_messages(5, other);
    other.from_address = "spammer@bad.example";
    other.folder = QStringLiteral("Spam");
    messages += make_messages(4, other);
    other.folder = QStringLiteral("Sent");
    other.from_address = "user@example.com";
    messages += make_messages(2, other);
    other.folder = QStringLiteral("Trash");
    other.from_address = "old@example.org";
    messages += make_messages(6, other);
    return messages;
}

qsizetype sum(const Counts& counts) {
    qsizetype total = 0;
    for (const auto& [folder, n] : counts) total += n;
    return total;
}

void MailboxCase::SetUpTestSuite() {
    server_ = new DovecotServer;
    server_->start();
    server_->seed(small_mailbox());
    // The server must run to be seeded but is stopped for the snapshot, as it is for restore(); it
    // stays stopped until SetUp starts it.
    server_->stop();
    server_->snapshot();
    certs_dir_ = new QTemporaryDir;
    certs_ = new TestCerts(make_test_certs(certs_dir_->path()));
}

void MailboxCase::TearDownTestSuite() {
    delete server_;
    delete certs_;
    delete certs_dir_;
    server_ = nullptr;
}

void MailboxCase::SetUp() {
    server_->stop();
    server_->restore();
    server_->start();
    // Read after the restore, so it holds the seeded counts and nothing of the previous case.
    before_ = counts();
}

ImapRelay& MailboxCase::relay() {
    // Made on first use and then kept; relay_.reset() sends later runs straight to the server
    // again.
    if (!relay_) relay_ = std::make_unique<ImapRelay>(server_->settings(), *certs_);
    return *relay_;
}

QStringList MailboxCase::to_server(QStringList args) const {
    const ServerSettings target = relay_ ? relay_->settings() : server_->settings();
    // Fixes the language, so that cases can compare the program's messages with English text.
    args << QStringLiteral("--lang") << QStringLiteral("en");
    return home_.to(target, server_->user(), server_->password(), args);
}

CliResult MailboxCase::run(QStringList args, const QByteArray& input,
                           const std::function<void(QProcess&, QByteArray&)>& while_running) const {
    return run_cli(to_server(std::move(args)), home_.environment(), input, while_running);
}

qsizetype MailboxCase::unread_in_inbox() const {
    // Connects to the server directly even when a relay exists, so this session does not show up
    // among the relay's commands.
    imap_service::set_server_settings(server_->settings());
    const std::unique_ptr<imap_service::Session> mail =
        imap_service::connect(server_->user(), server_->password());
    const qsizetype n = imap_service::fetch_uids(*mail, QStringLiteral("INBOX"), "UNSEEN").size();
    imap_service::logout(*mail);
    return n;
}

}  // namespace cli_test
