#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <map>
#include <memory>

#include "devserver/dovecot_server.h"
#include "devserver/mail_seeder.h"
#include "mail/server_settings.h"

// The made-up mailbox of the demo: about 20,000 messages over three years in INBOX, a few
// labels (one with a non-ASCII name), Sent, Spam and Trash, from about 60 senders of which a few
// (newsletters, notifications) send most of the mail. Sizes run from 2 KB to several MB, a share
// is unread, and some subjects and sender names are RFC 2047 encoded words (UTF-8 and
// ISO-8859-9). The same seed and end give the same messages on every machine.
namespace demo_mailbox {

inline const QString ADDRESS = QStringLiteral("demo@example.org");
inline constexpr quint64 DEFAULT_SEED = 2026;

// What the home screen and the folder table should show for a generated mailbox.
struct Summary {
    std::map<QString, qsizetype> folders;  // messages per real folder, keyed like SeedMessage
    qint64 all_mail = 0;                   // every message outside Trash and Spam
    qint64 inbox_unread = 0;
    qint64 bytes = 0;
    qsizetype senders = 0;  // distinct From addresses
    QByteArray digest;      // SHA-256 over every message's fields, in order
    bool operator==(const Summary&) const = default;
};

// The messages, oldest first; the newest is a little before end.
QList<SeedMessage> generate(quint64 seed, const QDateTime& end);

Summary summarize(const QList<SeedMessage>& messages);

// A DovecotServer for ADDRESS with a fresh random password, started and seeded with the
// generated mailbox. Stopping or destroying it stops Dovecot and removes its folder.
class DemoServer {
public:
    DemoServer(quint64 seed, const QDateTime& end);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    const Summary& summary() const { return summary_; }
    QString user() const { return server_->user(); }
    QString password() const { return server_->password(); }
    ServerSettings settings() const { return server_->settings(); }
    void stop();

private:
    QString parent_;   // the runtime folder, /dev/shm or the temporary folder
    QString own_dir_;  // private, named after this process
    std::unique_ptr<DovecotServer> server_;
    Summary summary_;
};

}  // namespace demo_mailbox
