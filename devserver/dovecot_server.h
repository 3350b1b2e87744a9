#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>
#include <map>

#include "devserver/held_dir.h"
#include "devserver/mail_seeder.h"
#include "devserver/test_certs.h"
#include "mail/server_settings.h"

// A private Dovecot on 127.0.0.1 laid out like a Gmail account (see dovecot_config.cpp):
// INBOX and labels, an unselectable [Gmail] container, and [Gmail]/All Mail (\All),
// [Gmail]/Trash (\Trash), [Gmail]/Spam (\Junk), [Gmail]/Sent Mail (\Sent) as views over
// hidden real folders. Implicit TLS with a certificate for localhost from a test CA; one
// user. Everything lives in a temporary directory that goes away with the object. The tests
// and the demo launcher both run one. Run as root (as the tests are in CI), the mail store
// belongs to the shared user nobody, so it is only ever changed through held folder
// descriptors that follow no link (held_dir.h).
//
// Not thread-safe: one thread drives it, and that thread must outlive the server (see start()).
class DovecotServer {
public:
    // Prepares the directory, certificates and account; does not start anything.
    DovecotServer();
    // A chosen password, for clients that cannot quote the default one (it holds a blank, a
    // double quote and a backslash).
    explicit DovecotServer(const QString& password);
    // A chosen account address and password, with its folder made inside parent_dir (empty
    // for the system's temporary folder).
    DovecotServer(const QString& user, const QString& password, const QString& parent_dir = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts Dovecot on a free port and returns once the port accepts connections.
    // Throws std::runtime_error holding Dovecot's log if it does not come up.
    void start();
    // Stops Dovecot and every process it started; no-op when not running.
    void stop();
    // SIGKILLs every Dovecot process at once, like a server that vanishes mid-operation.
    void kill();
    bool running() const { return master_pid_ > 0; }

    int port() const { return port_; }
    QString ca_file() const { return certs_.ca_cert; }
    QString user() const;
    QString password() const;
    // Host 127.0.0.1, the port and the CA file: what the client needs to reach this server.
    ServerSettings settings() const;

    // Writes the messages straight into the mail store and makes Dovecot index them.
    // Needs a running server (the index is built through doveadm). Seed before a client
    // opens the folders: a session that already has a folder selected sees the new mail
    // only after its next sync.
    void seed(const QList<SeedMessage>& messages);

    // Messages per real folder ("INBOX", labels, "Trash", "Spam", "Sent"), read from the
    // store itself, so it works while the server is stopped or after kill().
    std::map<QString, qsizetype> message_counts() const;

    // Saves the mail store with its indexes; restore() puts that state back. Call both
    // while no IMAP session is open (e.g. between test cases).
    void snapshot();
    void restore();

    QString log() const;

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    void write_config() const;
    bool try_start();
    void run_doveadm(const QStringList& arguments) const;
    void end_processes(bool gracefully);

    TempFolder dir_;
    TestCerts certs_;
    maildir::Owner mail_owner_{};
    QString user_;
    QString login_user_;
    QString internal_user_;
    QString password_;
    QString internal_group_;
    int port_ = 0;
    pid_t master_pid_ = -1;
    qint64 next_sequence_ = 1;
    bool has_snapshot_ = false;
};
