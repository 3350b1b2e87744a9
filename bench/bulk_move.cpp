// The baseline for moving one sender's mail: what a bulk tool sends, one UID COPY of all the
// sender's UIDs to the trash, then one UID STORE of \Deleted, then one UID EXPUNGE, each after
// the answer before it. No progress and no stop are possible in between. Found and timed like
// move_sender (login to logout), it prints the seconds it took and the count moved.
//   bulk_move HOST PORT CA_FILE USER PASSWORD_FILE SENDER
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::cerr << "usage: bulk_move HOST PORT CA_FILE USER PASSWORD_FILE SENDER\n";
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
        qsizetype moved = 0;
        if (!uids.isEmpty() &&
            mail->command(ImapCommand("UID COPY").uid_set(uids).raw(svc::_TRASH.get().toUtf8()))
                .ok() &&
            mail->command(ImapCommand("UID STORE").uid_set(uids).raw("+FLAGS (\\Deleted)")).ok() &&
            mail->command(ImapCommand("UID EXPUNGE").uid_set(uids)).ok()) {
            moved = uids.size();
        }
        svc::logout(*mail);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << took.count() << ' ' << moved << std::endl;
    } catch (const MailError& error) {
        std::cerr << error.text().toStdString() << std::endl;
        return 1;
    }
    return 0;
}
