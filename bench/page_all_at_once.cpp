// The baseline for a page of headers: the newest 2000 messages of a folder fetched the way a
// client with no progress and no stop can, every UID FETCH of 100 sent at once before the first
// answer is read. The same commands as fetch_page (EXAMINE, UID SEARCH ALL, the fetches of the
// same items, newest first), read with the program's own FETCH reader; timed the same way
// (the page only, not the login). Prints the seconds it took and the rows it read.
//   page_all_at_once HOST PORT CA_FILE USER PASSWORD_FILE FOLDER
#include <QCoreApplication>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/fetch_reader.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login =
        bench_start(argc, argv, 6, "page_all_at_once HOST PORT CA_FILE USER PASSWORD_FILE FOLDER");
    if (!login) return 2;
    return bench_run([&] {
        auto mail = svc::connect(login->user, login->password);
        const QString folder = svc::folder_reference(QString::fromLocal8Bit(argv[6]));
        const auto start = std::chrono::steady_clock::now();
        svc::_select(*mail, folder, true);
        const svc::UidList found = svc::search_uids(*mail, "ALL");
        svc::UidList wanted;
        for (qsizetype i = found.size() - 1; i >= 0 && wanted.size() < 2000; --i) {
            wanted.append(found[i]);
        }
        for (qsizetype at = 0; at < wanted.size(); at += 100) {
            mail->send(ImapCommand("UID FETCH")
                           .uid_set(wanted.mid(at, 100))
                           .raw("(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])"));
        }
        svc::SummaryList rows;
        while (mail->pending() > 0) {
            for (const UntaggedReply& answer : mail->receive().untagged) {
                svc::read_fetch_answer(answer, rows);
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        std::cout << took.count() << ' ' << rows.size() << std::endl;
    });
}
