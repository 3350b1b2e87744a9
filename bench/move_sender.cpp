// Moves every message of one sender out of All Mail with the program's own mail service,
// the way the sender screen does, and prints the seconds it took and the count moved.
//   move_sender [--fast-moves] HOST PORT CA_FILE USER PASSWORD_FILE SENDER
// --fast-moves moves as the program does with its fast moves on.
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool fast = argc > 1 && QByteArrayView(argv[1]) == "--fast-moves";
    // The arguments after the option, as bench_login reads them (argv[1] is the host).
    char** args = fast ? argv + 1 : argv;
    namespace svc = imap_service;
    svc::set_fast_moves(fast);
    const std::optional<BenchLogin> login =
        bench_start(argc - (fast ? 1 : 0), args, 6,
                    "move_sender [--fast-moves] HOST PORT CA_FILE USER PASSWORD_FILE SENDER");
    if (!login) return 2;
    return bench_run([&] {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<svc::Session> mail = bench_session(*login);
        const svc::UidList uids = bench_sender_uids(*mail, args[6]);
        const qsizetype moved = svc::move_to_trash(*mail, svc::_ALL_MAIL.get(), uids);
        svc::logout(*mail);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << took.count() << ' ' << moved << std::endl;
    });
}
