#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;
using Ranking = QList<svc::SenderCount>;

}  // namespace

namespace imap_service {
void PrintTo(const SenderCount& pair, std::ostream* os) {
    *os << pair.sender.toStdString() << ": " << pair.count;
}
}  // namespace imap_service

namespace {

const QByteArray ALL_MAIL = "\"[Gmail]/All Mail\"";

// Builds a transcript tag by tag: "TAG" in an answer becomes the command's tag.
class Transcript {
public:
    Transcript& exchange(const QByteArray& command, const QByteArray& answer) {
        const QByteArray tag = "A" + QByteArray::number(next_++);
        script.client(tag + ' ' + command + "\r\n").server(QByteArray(answer).replace("TAG", tag));
        return *this;
    }
    // The command is sent and the server closes the connection halfway through its answer.
    Transcript& cut(const QByteArray& command) {
        const QByteArray tag = "A" + QByteArray::number(next_++);
        script.client(tag + ' ' + command + "\r\n").server("* 1 FETCH (UID").close();
        return *this;
    }
    Transcript& examine() { return exchange("EXAMINE " + ALL_MAIL, "TAG OK [READ-ONLY] done\r\n"); }
    Transcript& search_all(qsizetype n) { return exchange("UID SEARCH ALL", search_answer(1, n)); }

    static QByteArray search_answer(qsizetype first, qsizetype count) {
        QByteArray line = "* SEARCH";
        for (qsizetype uid = first; uid < first + count; ++uid)
            line += ' ' + QByteArray::number(uid);
        return line + "\r\nTAG OK Search completed\r\n";
    }

    Script script;

private:
    int next_ = 1;
};

QByteArray uid_set(qsizetype first, qsizetype last) {
    QByteArray set;
    for (qsizetype uid = first; uid <= last; ++uid) {
        if (!set.isEmpty()) set += ',';
        set += QByteArray::number(uid);
    }
    return set;
}

QByteArray fetch_command(qsizetype first, qsizetype last) {
    return "UID FETCH " + uid_set(first, last) + " (BODY.PEEK[HEADER.FIELDS (FROM)])";
}

// The FETCH answer for UIDs first..last; header(uid) is that message's header block.
QByteArray fetch_answer(qsizetype first, qsizetype last,
                        const std::function<QByteArray(qsizetype)>& header) {
    QByteArray answer;
    for (qsizetype uid = first; uid <= last; ++uid) {
        const QByteArray block = header(uid);
        answer += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                  " BODY[HEADER.FIELDS (FROM)] {" + QByteArray::number(block.size()) + "}\r\n" +
                  block + ")\r\n";
    }
    return answer + "TAG OK Fetch completed\r\n";
}

QByteArray from_header(const QByteArray& from) {
    return "From: " + from + "\r\n\r\n";
}

// EXAMINE and the FROM search of one ranked address, answered with count UIDs.
void exact_count(Transcript& t, const QByteArray& quoted_address, qsizetype count) {
    t.examine().exchange("UID SEARCH FROM " + quoted_address, Transcript::search_answer(1, count));
}

struct RankingRun {
    Ranking ranking;
    Progress progress;
};

RankingRun rank(Transcript& t, const std::function<bool()>& cancel = {},
                qsizetype max_scan = svc::TOP_SENDERS_SCAN) {
    svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
    ScriptedSession session(t.script);
    RankingRun run;
    run.ranking = svc::get_top_senders(
        *session.client, {}, max_scan,
        [&](qsizetype done, qsizetype total) {
            run.progress.append({done, total});
        },
        cancel);
    session.check();
    return run;
}

TEST(SenderRanking, OneHundredTwentyMessagesAreSampledAsOneHundredAndTwenty) {
    Transcript t;
    const auto header = [](qsizetype uid) {
        return from_header(uid % 3 == 0 ? "Ann <ann@example.org>" : "bob@example.org");
    };
    t.examine().search_all(120);
    t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
    t.exchange(fetch_command(101, 120), fetch_answer(101, 120, header));
    exact_count(t, "\"bob@example.org\"", 80);
    exact_count(t, "\"ann@example.org\"", 300);
    const RankingRun run = rank(t);
    EXPECT_EQ(run.ranking,
              (Ranking{{u"Ann <ann@example.org>"_qs, 300}, {u"bob@example.org"_qs, 80}}));
    EXPECT_EQ(run.progress, (Progress{{100, 120}, {120, 120}}));
}

TEST(SenderRanking, ALargeBoxSamplesOnlyTheNewestWhileExactCountsCoverAll) {
    // 7000 messages: the oldest 2000 come from a sender who must never be fetched or ranked.
    Transcript t;
    t.examine().search_all(7000);
    const qsizetype first = 7000 - svc::TOP_SENDERS_SCAN + 1;
    const auto header = [](qsizetype uid) {
        return from_header(uid % 5 == 0 ? "Shop <news@shop.example>" : "Friend <f@example.org>");
    };
    Progress expected_progress;
    for (qsizetype start = first; start <= 7000; start += 100) {
        t.exchange(fetch_command(start, start + 99), fetch_answer(start, start + 99, header));
        expected_progress.append({start + 100 - first, svc::TOP_SENDERS_SCAN});
    }
    exact_count(t, "\"f@example.org\"", 4000);
    exact_count(t, "\"news@shop.example\"", 3000);
    const RankingRun run = rank(t);
    EXPECT_EQ(run.ranking, (Ranking{{u"Friend <f@example.org>"_qs, 4000},
                                    {u"Shop <news@shop.example>"_qs, 3000}}));
    EXPECT_EQ(run.progress, expected_progress);
}

TEST(SenderRanking, ReadingAndCountingTable) {
    struct Case {
        const char* name;
        QList<QByteArray> headers;  // header block of UIDs 1, 2, ...
        std::function<void(Transcript&)> counts;
        Ranking ranking;
    };
    const auto times = [](int n, const QByteArray& header) { return QList<QByteArray>(n, header); };
    const Case cases[] = {
        {"one address under two display names fills two pairs with the same count",
         times(10, from_header("News <n@x.org>")) + times(5, from_header("Bob <b@x.org>")) +
             times(4, from_header("News Team <n@x.org>")),
         [](Transcript& t) {
             exact_count(t, "\"n@x.org\"", 14);
             exact_count(t, "\"b@x.org\"", 20);
             exact_count(t, "\"n@x.org\"", 14);
         },
         {{u"Bob <b@x.org>"_qs, 20}, {u"News <n@x.org>"_qs, 14}, {u"News Team <n@x.org>"_qs, 14}}},
        {"a folded From keeps its first line; capitals, bare and odd brackets are read as written",
         times(3, "From: Very Long Name\r\n <long@x.org>\r\n\r\n") +
             times(2, "FROM: cap@x.org\r\n\r\n") + times(1, "Subject: none\r\n\r\n") +
             times(1, "from: <>odd>\r\n\r\n"),
         [](Transcript& t) {
             exact_count(t, "\"Very Long Name\"", 0);
             exact_count(t, "\"cap@x.org\"", 2);
             exact_count(t, "\">odd\"", 1);
         },
         {{u"cap@x.org"_qs, 2}, {u"<>odd>"_qs, 1}, {u"Very Long Name"_qs, 0}}},
        {"an address that cannot be searched keeps its sample count and sends nothing",
         times(3, from_header("=?utf-8?B?w5xtaXQ=?= <ümit@x.org>")) +
             times(2, from_header("=?utf-8?B?w5xtaXQ=?= <umit@x.org>")),
         [](Transcript& t) { exact_count(t, "\"umit@x.org\"", 9); },
         {{u"Ümit <umit@x.org>"_qs, 9}, {u"Ümit <ümit@x.org>"_qs, 3}}},
        {"refused, rejected and unopenable counts keep the sample count",
         times(4, from_header("a@x.org")) + times(3, from_header("b@x.org")) +
             times(2, from_header("c@x.org")) + times(1, from_header("d@x.org")),
         [](Transcript& t) {
             t.examine().exchange("UID SEARCH FROM \"a@x.org\"", "TAG NO [LIMIT] too busy\r\n");
             t.examine().exchange("UID SEARCH FROM \"b@x.org\"", "TAG BAD what\r\n");
             t.exchange("EXAMINE " + ALL_MAIL, "TAG NO gone\r\n");
             exact_count(t, "\"d@x.org\"", 7);
         },
         {{u"d@x.org"_qs, 7}, {u"a@x.org"_qs, 4}, {u"b@x.org"_qs, 3}, {u"c@x.org"_qs, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t;
        const qsizetype n = c.headers.size();
        t.examine().search_all(n);
        QByteArray answer = fetch_answer(1, n, [&](qsizetype uid) { return c.headers[uid - 1]; });
        // Unsolicited replies among the answers tally nothing.
        answer.prepend("* 99 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n");
        t.exchange(fetch_command(1, n), answer);
        c.counts(t);
        const RankingRun run = rank(t);
        EXPECT_EQ(run.ranking, c.ranking);
        EXPECT_EQ(run.progress, (Progress{{n, n}}));
    }
}

TEST(SenderRanking, TiesAtTheThirtiethPlaceKeepTheSenderSeenFirst) {
    // s1..s29 twice each, then s30 and s31 once: only s30 makes the thirty.
    QList<QByteArray> senders;
    for (int i = 1; i <= 29; ++i) senders << "s" + QByteArray::number(i) + "@x.org";
    QList<QByteArray> headers;
    for (const QByteArray& s : senders) headers << from_header(s) << from_header(s);
    headers << from_header("s30@x.org") << from_header("s31@x.org");
    senders << "s30@x.org";

    Transcript t;
    t.examine().search_all(headers.size());
    t.exchange(fetch_command(1, headers.size()),
               fetch_answer(1, headers.size(), [&](qsizetype uid) { return headers[uid - 1]; }));
    Ranking expected;
    for (const QByteArray& s : senders) {
        exact_count(t, '"' + s + '"', 5);
        expected.append({QString::fromLatin1(s), 5});
    }
    EXPECT_EQ(rank(t).ranking, expected);
}

TEST(SenderRanking, ChunkOutcomesTable) {
    const auto header = [](qsizetype) { return from_header("a@x.org"); };
    struct Case {
        const char* name;
        std::function<QByteArray(qsizetype first, qsizetype last)> second_chunk;
        qsizetype sampled;  // the exact search is answered with this many UIDs
        Progress progress;
    } cases[] = {
        {"rejected chunk is skipped without progress",
         [](qsizetype, qsizetype) { return QByteArray("TAG BAD no\r\n"); },
         200,
         {{100, 300}, {200, 300}}},
        {"refused chunk counts as scanned",
         [](qsizetype, qsizetype) { return QByteArray("TAG NO no\r\n"); },
         200,
         {{100, 300}, {200, 300}, {300, 300}}},
        {"an answer without messages is skipped",
         [](qsizetype, qsizetype) { return QByteArray("* 3 EXISTS\r\nTAG OK\r\n"); },
         200,
         {{100, 300}, {200, 300}}},
        {"messages without a From line count as scanned",
         [](qsizetype first, qsizetype last) {
             return fetch_answer(first, last, [](qsizetype) { return QByteArray("\r\n"); });
         },
         200,
         {{100, 300}, {200, 300}, {300, 300}}},
        {"a From that cannot be decoded ends its chunk, keeping what came before",
         [](qsizetype first, qsizetype last) {
             return fetch_answer(first, last, [=](qsizetype uid) {
                 return from_header(uid == first + 2 ? "=?utf-8?B?***?= <a@x.org>" : "a@x.org");
             });
         },
         202,
         {{100, 300}, {200, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t;
        t.examine().search_all(300);
        t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
        t.exchange(fetch_command(101, 200), c.second_chunk(101, 200));
        t.exchange(fetch_command(201, 300), fetch_answer(201, 300, header));
        t.examine().exchange("UID SEARCH FROM \"a@x.org\"", "TAG NO busy\r\n");
        const RankingRun run = rank(t);
        EXPECT_EQ(run.ranking, (Ranking{{u"a@x.org"_qs, c.sampled}}));
        EXPECT_EQ(run.progress, c.progress);
    }
}

TEST(SenderRanking, CancelBeforeTheFourthChunkRanksTheThreeHundredSampled) {
    Transcript t;
    t.examine().search_all(500);
    for (qsizetype start = 1; start <= 201; start += 100) {
        t.exchange(fetch_command(start, start + 99),
                   fetch_answer(start, start + 99, [](qsizetype uid) {
                       return from_header(uid <= 200 ? "a@x.org" : "b@x.org");
                   }));
    }
    exact_count(t, "\"a@x.org\"", 250);
    exact_count(t, "\"b@x.org\"", 250);
    int asked = 0;
    const RankingRun run = rank(t, [&] { return ++asked == 4; });
    EXPECT_EQ(run.ranking, (Ranking{{u"a@x.org"_qs, 250}, {u"b@x.org"_qs, 250}}));
    EXPECT_EQ(run.progress, (Progress{{100, 500}, {200, 500}, {300, 500}}));
}

TEST(SenderRanking, AnEmptyFolderReturnsNothingAndReportsNothing) {
    Transcript t;
    t.examine().exchange("UID SEARCH ALL", "* SEARCH\r\nTAG OK\r\n");
    const RankingRun run = rank(t);
    EXPECT_TRUE(run.ranking.isEmpty());
    EXPECT_TRUE(run.progress.isEmpty());
}

TEST(SenderRanking, FailuresThatEndTheRanking) {
    const auto header = [](qsizetype uid) { return from_header(uid % 2 ? "a@x.org" : "b@x.org"); };
    struct Case {
        const char* name;
        std::function<void(Transcript&)> script;
        QString failure;  // empty: any failure of the broken stream
    } cases[] = {
        {"refused search of the folder",
         [](Transcript& t) {
             t.examine().exchange("UID SEARCH ALL", "TAG NO [UNAVAILABLE] Try again later\r\n");
         },
         u"[UNAVAILABLE] Try again later"_qs},
        {"folder that cannot be opened",
         [](Transcript& t) { t.exchange("EXAMINE " + ALL_MAIL, "TAG NO no such folder\r\n"); },
         u"Klasor acilamadi: \"[Gmail]/All Mail\" (no such folder)"_qs},
        {"connection cut while sampling",
         [&](Transcript& t) {
             t.examine().search_all(200);
             t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
             t.cut(fetch_command(101, 200));
         },
         {}},
        {"connection cut during exact counting",
         [&](Transcript& t) {
             t.examine().search_all(100);
             t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
             exact_count(t, "\"a@x.org\"", 50);
             t.examine().cut("UID SEARCH FROM \"b@x.org\"");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t;
        c.script(t);
        svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
        ScriptedSession session(t.script);
        try {
            svc::get_top_senders(*session.client);
            ADD_FAILURE() << "no failure";
        } catch (const MailError& error) {
            if (!c.failure.isEmpty()) {
                EXPECT_EQ(error.text(), c.failure);
            }
        }
        session.check();
    }
}

}  // namespace
