// Moves every message of one sender out of All Mail with the program's own mail service,
// the way the sender screen does, and prints the seconds it took and the count moved.
//   move_sender HOST PORT CA_FILE USER PASSWORD_FILE SENDER
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <iostream>

#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::cerr << "usage: move_sender HOST PORT CA_FILE USER PASSWORD_FILE SENDER\n";
        return 2;
    }
    namespace svc = imap_service;
    ServerSettings settings;
    settings.host = QString::fromLocal8Bit(argv[1]);
    settings.port = QString::fromLocal8Bit(argv[2]).toInt();
    settings.ca_file = QString::fromLocal8Bit(argv[3]);
    svc::set_server_settings(settings);
    QFile password_file(QString::fromLocal8Bit(argv[5]));
    if (!password_file.open(QIODevice::ReadOnly)) return 2;
    const QString password = QString::fromUtf8(password_file.readAll());
    try {
        const auto start = std::chrono::steady_clock::now();
        auto mail = svc::connect(QString::fromLocal8Bit(argv[4]), password);
        svc::detect_all_mail_folder(*mail);
        svc::detect_trash_folder(*mail);
        const svc::UidList uids =
            svc::fetch_uids(*mail, svc::_ALL_MAIL.get(),
                            "FROM " + svc::_quote_search_string(QString::fromLocal8Bit(argv[6])));
        const qsizetype moved = svc::move_to_trash(*mail, svc::_ALL_MAIL.get(), uids);
        svc::logout(*mail);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << took.count() << ' ' << moved << std::endl;
    } catch (const MailError& error) {
        std::cerr << error.text().toStdString() << std::endl;
        return 1;
    }
    return 0;
}
