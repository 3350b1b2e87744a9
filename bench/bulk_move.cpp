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
    namespace svc = imap_service;
    const std::optional<BenchLogin> login =
        bench_start(argc, argv, 6, "bulk_move HOST PORT CA_FILE USER PASSWORD_FILE SENDER");
    if (!login) return 2;
    return bench_run([&] {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<svc::Session> mail = bench_session(*login);
        const svc::UidList uids = bench_sender_uids(*mail, argv[6]);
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
    });
}
