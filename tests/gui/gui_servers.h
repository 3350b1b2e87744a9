#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>

#include "mail/server_settings.h"
#include "support/test_certs.h"
#include "support/tls_test_server.h"

// Scripted Gmail-like servers for the window's tests: each exchange is one tagged command the
// client must send and the reply it gets, with tags A1, A2, ... in order.
namespace gui {

// Made once per test process.
const TestCerts& test_certs();

// Where the client reaches a scripted server (localhost, its port, the test CA).
ServerSettings settings_for(const TlsTestServer& server);
class Window;
// Points the program at server and signs in by hand as user@example.com: true once the window
// shows home and the login's workers are done.
bool sign_in(Window& window, const TlsTestServer& server);
// A port on 127.0.0.1 where nothing listens.
ServerSettings unreachable_server();

class GmailScript {
public:
    GmailScript();  // the greeting

    // LOGIN answered OK, or with reply (such as "NO [AUTHENTICATIONFAILED] ..."). The default
    // tells capabilities without QUOTA, so the statistics refresh sends nothing for storage.
    GmailScript& login(
        const QByteArray& reply = "OK [CAPABILITY IMAP4rev1 UIDPLUS] LOGIN completed");
    // The two LIST exchanges of the folder detection, with Gmail's special-use folders.
    GmailScript& detect();
    // The two STATUS exchanges of get_stats.
    GmailScript& stats(qint64 total, qint64 unread);
    // The GETQUOTAROOT INBOX exchange, with usage and limit in units of 1024 bytes.
    GmailScript& quota(qint64 used_kib, qint64 limit_kib);
    // A command answered with the reply given (any command: the line is only recorded).
    GmailScript& answer(const QByteArray& reply);
    // The same, with untagged lines (each ending in CRLF) before the tagged reply.
    GmailScript& answer(const QByteArray& untagged, const QByteArray& reply) {
        return exchange(untagged, reply);
    }
    // The connection drops without a word.
    GmailScript& cut();

    QList<ServerStep> steps() const { return steps_; }

private:
    QByteArray next_tag();
    GmailScript& exchange(const QByteArray& untagged, const QByteArray& reply);

    QList<ServerStep> steps_;
    int tag_ = 0;
};

// Every line the server received, in order, also those after its script ended.
QList<QByteArray> received_lines(const TlsTestServer& server);

// What a Gmail login sends: LOGIN, two LIST, two STATUS; then (refreshes) two STATUS each.
QList<QByteArray> login_lines(const QString& user, const QString& password, int refreshes);

}  // namespace gui
