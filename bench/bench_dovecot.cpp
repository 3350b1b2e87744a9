// Starts the private Gmail-like Dovecot for an end-to-end benchmark, seeds it, and serves
// until stdin closes. Commands on stdin: "restore" puts the seeded state back and prints
// "restored PORT".
//   bench_dovecot OUT_DIR SENDER_MESSAGES OTHER_MESSAGES
// Writes OUT_DIR/env (port, user, CA file) and OUT_DIR/password (mode 0600), then prints "ready".
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <iostream>
#include <string>

#include "support/dovecot_server.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: bench_dovecot OUT_DIR SENDER_MESSAGES OTHER_MESSAGES\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const qsizetype sender = std::stoll(argv[2]);
    const qsizetype others = std::stoll(argv[3]);

    // The benchmarks time moves, not LOGIN's quoting: a password without quotes or backslashes.
    DovecotServer server(QStringLiteral("bench password 42"));
    server.start();
    QList<SeedMessage> messages =
        make_messages(sender + others, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
            m.from_address = i < sender ? QByteArray("news@shop.example")
                                        : "person" + QByteArray::number(i % 997) + "@example.org";
            m.subject = "Message " + QByteArray::number(i);
            m.size = 4000;
            // The shop is a newsletter as large senders write them: the ranking reads these.
            if (i < sender) {
                m.extra_headers =
                    "List-Unsubscribe: <mailto:leave@shop.example?subject=unsubscribe>,\r\n"
                    " <https://shop.example/unsubscribe?id=" + QByteArray::number(i) +
                    "&token=0123456789abcdef0123456789abcdef>\r\n"
                    "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
                    "List-Id: Shop news <news.shop.example>\r\n";
            }
        });
    server.seed(messages);
    server.snapshot();

    QFile password(QDir(out).filePath(QStringLiteral("password")));
    password.open(QIODevice::WriteOnly | QIODevice::Truncate);
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    password.write(server.password().toUtf8());
    password.close();
    QFile env(QDir(out).filePath(QStringLiteral("env")));
    env.open(QIODevice::WriteOnly | QIODevice::Truncate);
    env.write(QStringLiteral("PORT=%1\nIMAP_USER='%2'\nCA_FILE='%3'\n")
                  .arg(server.port())
                  .arg(server.user(), server.ca_file())
                  .toUtf8());
    env.close();
    std::cout << "ready" << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
        if (line == "restore") {
            server.stop();
            server.restore();
            server.start();
            // The server may come back on another free port.
            std::cout << "restored " << server.port() << std::endl;
        }
    }
    return 0;
}
