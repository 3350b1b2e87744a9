// Previews a search in Gmail's words with the program's own mail service, the way the search
// screen does: the count, every match's size and the newest 2,000 rows. Prints the seconds the
// preview took (EXAMINE, the search and the fetches; not the login), the rows, the matches and
// their total size.
//   search_preview HOST PORT CA_FILE USER PASSWORD_FILE FOLDER QUERY
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login = bench_start(
        argc, argv, 7, "search_preview HOST PORT CA_FILE USER PASSWORD_FILE FOLDER QUERY");
    if (!login) return 2;
    return bench_run([&] {
        auto mail = svc::connect(login->user, login->password);
        const QString folder = svc::folder_reference(QString::fromLocal8Bit(argv[6]));
        const auto start = std::chrono::steady_clock::now();
        const svc::QueryPreview preview = svc::preview_query(
            *mail, folder, QString::fromLocal8Bit(argv[7]), QDate::currentDate(), 2000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        qint64 bytes = 0;
        for (const qint64 size : preview.sizes) bytes += size;
        std::cout << took.count() << ' ' << preview.newest.size() << ' '
                  << preview.search.uids.size() << ' ' << bytes << std::endl;
    });
}
