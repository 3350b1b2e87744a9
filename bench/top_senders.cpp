// Ranks the senders of All Mail with the program's own mail service, the way the sender tab
// does (default depth, progress reported, no stop), and prints the seconds it took and the
// number of rows.
//   top_senders HOST PORT CA_FILE USER PASSWORD_FILE
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login =
        bench_start(argc, argv, 5, "top_senders HOST PORT CA_FILE USER PASSWORD_FILE");
    if (!login) return 2;
    return bench_run([&] {
        auto mail = svc::connect(login->user, login->password);
        svc::detect_all_mail_folder(*mail);
        // Timed from the button press on: the session is already logged in by then.
        const auto start = std::chrono::steady_clock::now();
        qsizetype scanned = 0;
        const QList<svc::SenderCount> ranking = svc::get_top_senders(
            *mail, {}, svc::TOP_SENDERS_SCAN, [&](qsizetype done, qsizetype) { scanned = done; });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        // The messages whose From the exact counts read: the hits of the ranked addresses.
        qint64 hits = 0;
        for (const svc::SenderCount& pair : ranking) hits += pair.count;
        std::cout << took.count() << ' ' << ranking.size() << ' ' << hits << std::endl;
        std::cerr << "scanned " << scanned << std::endl;
    });
}
