// Moves every message of one sender out of All Mail with the program's own mail service,
// the way the sender screen does, and prints the seconds it took and the count moved.
//   move_sender HOST PORT CA_FILE USER PASSWORD_FILE SENDER
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::cerr << "usage: move_sender HOST PORT CA_FILE USER PASSWORD_FILE SENDER\n";
        return 2;
    }
    namespace svc = imap_service;
    const std::optional<BenchLogin> login = bench_login(argv);
    if (!login) {
        std::cerr << "cannot read the password file\n";
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        auto mail = svc::connect(login->user, login->password);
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
