// Fetches the newest page of one folder with the program's own mail service, the way the
// manual-delete screen does, and prints the seconds the page took and the rows it holds.
// Only the page is timed (EXAMINE, UID SEARCH and the header fetches), not the login.
//   fetch_page HOST PORT CA_FILE USER PASSWORD_FILE FOLDER
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <iostream>

#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::cerr << "usage: fetch_page HOST PORT CA_FILE USER PASSWORD_FILE FOLDER\n";
        return 2;
    }
    namespace svc = imap_service;
    ServerSettings settings;
    settings.host = QString::fromLocal8Bit(argv[1]);
    settings.port = QString::fromLocal8Bit(argv[2]).toInt();
    settings.ca_file = QString::fromLocal8Bit(argv[3]);
    svc::set_server_settings(settings);
    QFile password_file(QString::fromLocal8Bit(argv[5]));
    if (!password_file.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read the password file\n";
        return 2;
    }
    QByteArray secret = password_file.readAll();
    // A file written by an editor ends with a line break that is not part of the password.
    while (secret.endsWith('\n') || secret.endsWith('\r')) secret.chop(1);
    const QString password = QString::fromUtf8(secret);
    secret.fill('\0');
    try {
        auto mail = svc::connect(QString::fromLocal8Bit(argv[4]), password);
        const QString folder = svc::folder_reference(QString::fromLocal8Bit(argv[6]));
        const auto start = std::chrono::steady_clock::now();
        const svc::MessagePage page = svc::fetch_recent_messages(*mail, folder, 0, 2000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        std::cout << took.count() << ' ' << page.messages.size() << std::endl;
    } catch (const MailError& error) {
        std::cerr << error.text().toStdString() << std::endl;
        return 1;
    }
    return 0;
}
