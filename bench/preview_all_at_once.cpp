// The baseline for a search's preview: the same commands as search_preview (EXAMINE, the UID
// SEARCH, the header fetches of the newest 2,000 by 100 and the size fetches of the others by
// 500), every fetch sent before the first answer is read, as a client with no progress and no
// stop can. Read with the program's own FETCH reader; timed the same way. Prints the seconds,
// the rows, the matches and their total size.
//   preview_all_at_once HOST PORT CA_FILE USER PASSWORD_FILE FOLDER CRITERIA
#include <QCoreApplication>
#include <QRegularExpression>
#include <chrono>
#include <iostream>

#include "bench/bench_login.h"
#include "mail/fetch_reader.h"
#include "mail/imap_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    namespace svc = imap_service;
    const std::optional<BenchLogin> login = bench_start(
        argc, argv, 7, "preview_all_at_once HOST PORT CA_FILE USER PASSWORD_FILE FOLDER CRITERIA");
    if (!login) return 2;
    static const QRegularExpression size_item(QStringLiteral(R"(RFC822\.SIZE ([0-9]+))"));
    return bench_run([&] {
        auto mail = svc::connect(login->user, login->password);
        const QString folder = svc::folder_reference(QString::fromLocal8Bit(argv[6]));
        const auto start = std::chrono::steady_clock::now();
        svc::_select(*mail, folder, true);
        const svc::UidList found = svc::search_uids(*mail, QByteArray(argv[7]));
        const qsizetype shown = std::min<qsizetype>(2000, found.size());
        svc::UidList newest;
        for (qsizetype i = found.size() - 1; i >= found.size() - shown; --i) newest.append(found[i]);
        const svc::UidList older = found.mid(0, found.size() - shown);
        for (qsizetype at = 0; at < newest.size(); at += 100) {
            mail->send(ImapCommand("UID FETCH")
                           .uid_set(newest.mid(at, 100))
                           .raw("(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])"));
        }
        for (qsizetype at = 0; at < older.size(); at += 500) {
            mail->send(ImapCommand("UID FETCH").uid_set(older.mid(at, 500)).raw("(RFC822.SIZE)"));
        }
        svc::SummaryList rows;
        qint64 bytes = 0;
        while (mail->pending() > 0) {
            for (const UntaggedReply& answer : mail->receive().untagged) {
                const qsizetype before = rows.size();
                svc::read_fetch_answer(answer, rows);
                if (rows.size() > before) {
                    bytes += rows.last().size;
                } else if (answer.size() == 1) {
                    const auto m = size_item.match(QString::fromLatin1(answer.first().text));
                    if (m.hasMatch()) bytes += m.captured(1).toLongLong();
                }
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        svc::logout(*mail);
        std::cout << took.count() << ' ' << rows.size() << ' ' << found.size() << ' ' << bytes
                  << std::endl;
    });
}
