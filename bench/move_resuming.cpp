// Moves every message of one sender out of All Mail as the sender screen does, reconnecting and
// resuming when the connection drops, and prints the seconds it took, the count moved, the
// reconnects and the seconds spent waiting before them.
//   move_resuming HOST PORT CA_FILE USER PASSWORD_FILE SENDER
#include <QCoreApplication>
#include <chrono>
#include <iostream>
#include <thread>

#include "bench/bench_login.h"
#include "mail/imap_service.h"
#include "mail/resume.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login =
        bench_start(argc, argv, 6, "move_resuming HOST PORT CA_FILE USER PASSWORD_FILE SENDER");
    if (!login) return 2;
    int reconnects = 0;
    std::chrono::milliseconds waited{0};
    svc::Resilience resilience;
    resilience.reopen = [&] {
        ++reconnects;
        return std::shared_ptr<svc::Session>(bench_session(*login));
    };
    resilience.wait = [&](std::chrono::milliseconds time) {
        waited += time;
        std::this_thread::sleep_for(time);
        return true;
    };
    return bench_run([&] {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<svc::Session> mail = bench_session(*login);
        const QString folder = svc::_ALL_MAIL.get();
        svc::UidList uids;
        svc::read_resuming(
            mail,
            [&](svc::Session& session) { uids = bench_sender_uids(session, argv[6]); },
            {}, resilience);
        const svc::ChangeReport report = svc::change_resuming(
            mail, {svc::ChangeKind::MoveToTrash, folder, uids, std::nullopt}, {}, {}, resilience);
        svc::logout(*mail);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << took.count() << ' ' << report.done.size() << ' ' << reconnects << ' '
                  << std::chrono::duration<double>(waited).count() << std::endl;
    });
}
