/*
 * Plays the server's side of IMAP conversations for window tests and gives the lines to compare
 * with what the client sent. GmailScript builds a list of steps up front, and each exchange waits
 * for one line and then replies with the next tag. Because tags are fixed while the script is
 * built, the calls must follow the order in which the client sends its commands. settings_for, or
 * sign_in which calls it, then points the program at the server running the script.
 */
#include "gui_servers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "gui_harness.h"
#include "mail/imap_service.h"

namespace gui {

using namespace std::chrono_literals;

const TestCerts& test_certs() {
    // Never deleted, because QTemporaryDir's destructor would remove the certificate files while
    // later connections may still need them.
    static QTemporaryDir* dir = new QTemporaryDir;
    static const TestCerts certs = make_test_certs(dir->path());
    return certs;
}

ServerSettings settings_for(const TlsTestServer& server) {
    ServerSettings settings;
    settings.host = QStringLiteral("localhost");
    settings.port = server.port();
    settings.ca_file = test_certs().ca_cert;
    settings.connect_timeout = 5s;
    settings.read_timeout = 10s;
    return settings;
}

bool sign_in(Window& window, const TlsTestServer& server) {
    // Set before the login button is pressed, since that press starts the connection.
    imap_service::set_server_settings(settings_for(server));
    window.type(QStringLiteral("email_entry"), QStringLiteral("user@example.com"));
    window.type(QStringLiteral("pass_entry"), QStringLiteral("abcdefghijklmnop"));
    window.click(QStringLiteral("login_btn"));
    // The workers are waited for only once home shows. With the default limits, a failed login
    // returns false after 15 seconds.
    return wait_until([&] { return window.current_frame() == u"home"; }) && wait_for_workers();
}

ServerSettings unreachable_server() {
    // Bound but never listening: a connection is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    ServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = ntohs(address.sin_port);
    settings.ca_file = test_certs().ca_cert;
    settings.connect_timeout = 5s;
    settings.read_timeout = 5s;
    return settings;
}

GmailScript::GmailScript() {
    // The greeting comes unasked, so it waits for no line and uses up no tag: the first command is
    // still A1.
    steps_.append(ServerStep::send("* OK [CAPABILITY IMAP4rev1 UIDPLUS] Gimap ready\r\n"));
}

QByteArray GmailScript::next_tag() {
    return "A" + QByteArray::number(++tag_);
}

GmailScript& GmailScript::exchange(const QByteArray& untagged, const QByteArray& reply) {
    steps_.append(ServerStep::expect_line());
    // Each untagged line must bring its own CRLF, as only the tagged line gets one here. With tag_
    // at 3 and the reply "OK Success", the last line sent is "A4 OK Success".
    steps_.append(ServerStep::send(untagged + next_tag() + ' ' + reply + "\r\n"));
    return *this;
}

GmailScript& GmailScript::answer(const QByteArray& reply) {
    return exchange({}, reply);
}

GmailScript& GmailScript::login(const QByteArray& reply) {
    return answer(reply);
}

GmailScript& GmailScript::detect() {
    const QByteArray folders =
        "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
        "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
        "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
        "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Trash\"\r\n"
        "* LIST (\\HasNoChildren \\Junk) \"/\" \"[Gmail]/Spam\"\r\n";
    // The same listing is sent twice because the client asks twice, as A2 and A3 after a login.
    return exchange(folders, "OK LIST completed").exchange(folders, "OK LIST completed");
}

GmailScript& GmailScript::stats(qint64 total, qint64 unread) {
    // The total comes from All Mail and the unread count from INBOX, in that order. After login
    // and detect these are A4 and A5.
    exchange("* STATUS \"[Gmail]/All Mail\" (MESSAGES " + QByteArray::number(total) + ")\r\n",
             "OK Success");
    return exchange("* STATUS \"INBOX\" (UNSEEN " + QByteArray::number(unread) + ")\r\n",
                    "OK Success");
}

GmailScript& GmailScript::quota(qint64 used_kib, qint64 limit_kib) {
    // The limit for 15 GB, for example, is 15 * 1024 * 1024 = 15728640.
    return exchange("* QUOTAROOT \"INBOX\" \"\"\r\n* QUOTA \"\" (STORAGE " +
                        QByteArray::number(used_kib) + ' ' + QByteArray::number(limit_kib) +
                        ")\r\n",
                    "OK Success");
}

GmailScript& GmailScript::cut() {
    // Takes no tag and waits for no line, so the connection drops as soon as the steps before it
    // are done.
    steps_.append(ServerStep::cut());
    return *this;
}

QList<QByteArray> received_lines(const TlsTestServer& server) {
    // Splitting always gives at least one item, even when nothing was received, so takeLast below
    // has something to take.
    QList<QByteArray> lines = server.received().split('\n');
    // What follows the last line break is a line not ended yet.
    const QByteArray unfinished = lines.takeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    // Input ending in a line break leaves an empty rest, which is dropped; "A1 X\r\nA2" gives "A1
    // X" and "A2".
    if (!unfinished.isEmpty()) lines.append(unfinished);
    return lines;
}

QList<QByteArray> login_lines(const QString& user, const QString& password, int refreshes) {
    QList<QByteArray> lines = {
        "A1 LOGIN \"" + user.toUtf8() + "\" \"" + password.toUtf8() + '"',
        "A2 LIST \"\" *",
        "A3 LIST \"\" *",
        "A4 STATUS \"[Gmail]/All Mail\" (MESSAGES)",
        "A5 STATUS INBOX (UNSEEN)",
    };
    // The login used A1 to A5. One refresh adds A6 and A7, two end at A9, and zero leaves the five
    // login lines.
    int tag = 6;
    for (int i = 0; i < refreshes; ++i) {
        lines.append("A" + QByteArray::number(tag++) + " STATUS \"[Gmail]/All Mail\" (MESSAGES)");
        lines.append("A" + QByteArray::number(tag++) + " STATUS INBOX (UNSEEN)");
    }
    return lines;
}

}  // namespace gui
