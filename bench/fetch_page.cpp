// Fetches the newest page of one folder with the program's own mail service, the way the
// manual-delete screen does, and prints the seconds the page took and the rows it holds.
// Only the page is timed (EXAMINE, UID SEARCH and the header fetches), not the login.
//   fetch_page HOST PORT CA_FILE USER PASSWORD_FILE FOLDER
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login =
        bench_start(argc, argv, 6, "fetch_page HOST PORT CA_FILE USER PASSWORD_FILE FOLDER");
    if (!login) return 2;
    return bench_run([&] {
        auto mail = svc::connect(login->user, login->password);
        const QString folder = svc::folder_reference(QString::fromLocal8Bit(argv[6]));
        const auto start = std::chrono::steady_clock::now();
        const svc::MessagePage page = svc::fetch_recent_messages(*mail, folder, 0, 2000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        std::cout << took.count() << ' ' << page.messages.size() << std::endl;
    });
}
