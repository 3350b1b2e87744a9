#pragma once

#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "cli_process.h"
#include "support/dovecot_server.h"
#include "support/imap_relay.h"

// A small Gmail-like mailbox on the private Dovecot, put back as seeded before every case, and
// the folder counts a case compares before and after the program ran.
namespace cli_test {

using Counts = std::map<QString, qsizetype>;

inline const QString NEWS = QStringLiteral("news@shop.example");
inline const QString BIG = QStringLiteral("big@files.example");

// 155 from NEWS (150 in the inbox, 2022 and 2023, some unread; 5 under the label Work), 40
// from friends in 2024, 3 large messages of 200 KB, and a little Spam, Sent and Trash.
QList<SeedMessage> small_mailbox();

class MailboxCase : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // args aimed at the server (or the relay, when there is one) as the test's user.
    QStringList to_server(QStringList args) const;
    CliResult run(QStringList args, const QByteArray& input = {},
                  const std::function<void(QProcess&, QByteArray&)>& while_running = {}) const;
    Counts counts() const { return server_->message_counts(); }
    // The unread messages of the inbox, asked of the server.
    qsizetype unread_in_inbox() const;
    // Puts a relay between the program and the server, for the cases that watch the commands.
    ImapRelay& relay();

    static DovecotServer* server_;
    static QTemporaryDir* certs_dir_;
    static TestCerts* certs_;
    CliHome home_;
    std::unique_ptr<ImapRelay> relay_;
    Counts before_;
};

qsizetype sum(const Counts& counts);

}  // namespace cli_test
