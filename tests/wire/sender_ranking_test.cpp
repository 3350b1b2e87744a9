#include <gtest/gtest.h>

#include <limits>

#include "mail/imap_service.h"
#include "mail/imap_window.h"
#include "mail/sender_offer.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;
using Ranking = QList<svc::SenderCount>;

}  // namespace

namespace imap_service {
void PrintTo(const SenderCount& pair, std::ostream* os) {
    *os << pair.sender.toStdString() << " [" << pair.address.toStdString() << "]: " << pair.count
        << " (" << pair.sample_bytes << " bytes)";
}
}  // namespace imap_service

namespace {

const QByteArray ALL_MAIL = "\"[Gmail]/All Mail\"";

// The sample's fetch of UIDs first..last, and the From fetch of the exact counts' hits.
QByteArray fetch_command(qsizetype first, qsizetype last);
QByteArray from_fetch_command(qsizetype first, qsizetype last);
// size(uid), when given, is the message's RFC822.SIZE; without it the answer carries none.
QByteArray fetch_answer(qsizetype first, qsizetype last,
                        const std::function<QByteArray(qsizetype)>& header,
                        const std::function<qint64(qsizetype)>& size = {});
QByteArray from_header(const QByteArray& from);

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
    // A command that goes out now; its answer comes later, in a step of its own.
    QByteArray sent(const QByteArray& command) {
        const QByteArray tag = "A" + QByteArray::number(next_++);
        script.client(tag + ' ' + command + "\r\n");
        return tag;
    }
    Transcript& answered(const QByteArray& tag, const QByteArray& answer) {
        script.server(QByteArray(answer).replace("TAG", tag));
        return *this;
    }
    Transcript& examine() { return exchange("EXAMINE " + ALL_MAIL, "TAG OK [READ-ONLY] done\r\n"); }
    Transcript& search_all(qsizetype n) { return exchange("UID SEARCH ALL", search_answer(1, n)); }

    // The answer of an exact-count search: one UID for each of froms, from a range no other
    // search shares; the From fetch after the searches answers each with its From.
    QByteArray hits_answer(const QList<QByteArray>& froms) {
        const qsizetype first = 10001 + hit_froms_.size();
        hit_froms_ += froms;
        return search_answer(first, froms.size());
    }
    // The EXAMINE and the From fetch of every UID the exact-count searches found, once; nothing
    // when they found none. Called by rank() unless a test calls it first.
    Transcript& confirm_hits(const QByteArray& examine_answer = "TAG OK [READ-ONLY] done\r\n") {
        if (hit_froms_.isEmpty() || confirmed_) return *this;
        confirmed_ = true;
        exchange("EXAMINE " + ALL_MAIL, examine_answer);
        if (!examine_answer.startsWith("TAG OK")) return *this;
        const qsizetype last = 10000 + hit_froms_.size();
        for (qsizetype first = 10001; first <= last; first += 100) {
            const qsizetype end = std::min(first + 99, last);
            exchange(from_fetch_command(first, end), fetch_answer(first, end, [&](qsizetype uid) {
                         return from_header(hit_froms_[uid - 10001]);
                     }));
        }
        return *this;
    }

    static QByteArray search_answer(qsizetype first, qsizetype count) {
        QByteArray line = "* SEARCH";
        for (qsizetype uid = first; uid < first + count; ++uid)
            line += ' ' + QByteArray::number(uid);
        return line + "\r\nTAG OK Search completed\r\n";
    }

    Script script;

private:
    int next_ = 1;
    QList<QByteArray> hit_froms_;  // the From of UID 10001, 10002, ...
    bool confirmed_ = false;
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
    return "UID FETCH " + uid_set(first, last) +
           " (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM DATE LIST-UNSUBSCRIBE "
           "LIST-UNSUBSCRIBE-POST LIST-ID)])";
}

QByteArray from_fetch_command(qsizetype first, qsizetype last) {
    return "UID FETCH " + uid_set(first, last) + " (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM)])";
}

// The FETCH answer for UIDs first..last; header(uid) is that message's header block.
QByteArray fetch_answer(qsizetype first, qsizetype last,
                        const std::function<QByteArray(qsizetype)>& header,
                        const std::function<qint64(qsizetype)>& size) {
    QByteArray answer;
    for (qsizetype uid = first; uid <= last; ++uid) {
        const QByteArray block = header(uid);
        const QByteArray size_item =
            size ? " RFC822.SIZE " + QByteArray::number(size(uid)) : QByteArray();
        answer += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                  size_item + " BODY[HEADER.FIELDS (FROM)] {" + QByteArray::number(block.size()) +
                  "}\r\n" + block + ")\r\n";
    }
    return answer + "TAG OK Fetch completed\r\n";
}

QByteArray from_header(const QByteArray& from) {
    return "From: " + from + "\r\n\r\n";
}

// EXAMINE and the FROM search of one ranked address, answered with one UID for each From of
// froms (which a FROM search, matching substrings, may find).
void exact_hits(Transcript& t, const QByteArray& quoted_address, const QList<QByteArray>& froms) {
    t.examine().exchange("UID SEARCH FROM " + quoted_address, t.hits_answer(froms));
}

// The same with count UIDs, each From the address itself, or from when given.
void exact_count(Transcript& t, const QByteArray& quoted_address, qsizetype count,
                 const QByteArray& from = {}) {
    exact_hits(t, quoted_address,
               QList<QByteArray>(count, from.isEmpty() ? quoted_address.mid(1).chopped(1) : from));
}

struct RankingRun {
    Ranking ranking;
    Progress progress;
};

// cancel, when given, is asked with the progress reported so far.
RankingRun rank(Transcript& t, const std::function<bool(const Progress&)>& cancel = {},
                qsizetype max_scan = svc::TOP_SENDERS_SCAN) {
    svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
    t.confirm_hits();
    ScriptedSession session(t.script);
    RankingRun run;
    run.ranking = svc::get_top_senders(
        *session.client, {}, max_scan,
        [&](qsizetype done, qsizetype total) {
            run.progress.append({done, total});
        },
        [&] { return cancel && cancel(run.progress); });
    session.check();
    return run;
}

TEST(SenderRanking, OneHundredTwentyMessagesAreSampledAsOneHundredAndTwenty) {
    Transcript t;
    const auto header = [](qsizetype uid) {
        return from_header(uid % 3 == 0 ? "Ann <ann@example.org>" : "bob@example.org");
    };
    // Each sender's sample weighs what its messages' sizes add up to, in both chunks: Ann has
    // UIDs 3, 6, ..., 120, bob the other 80 of 1..120.
    const auto size = [](qsizetype uid) { return qint64(uid) * 1000; };
    t.examine().search_all(120);
    t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header, size));
    t.exchange(fetch_command(101, 120), fetch_answer(101, 120, header, size));
    exact_count(t, "\"bob@example.org\"", 80);
    exact_count(t, "\"ann@example.org\"", 300);
    const RankingRun run = rank(t);
    EXPECT_EQ(run.ranking,
              (Ranking{{u"Ann <ann@example.org>"_qs, 300, u"ann@example.org"_qs, 2'460'000},
                       {u"bob@example.org"_qs, 80, u"bob@example.org"_qs, 4'800'000}}));
    EXPECT_EQ(run.progress, (Progress{{100, 120}, {120, 120}}));
}

// A hostile server can name sizes whose sum passes what 64 bits hold: a sender's weight stops at
// the largest number instead of wrapping around to a negative one.
TEST(SenderRanking, SizesPastTheRangeWeighTheMostNeverLess) {
    Transcript t;
    const auto header = [](qsizetype uid) { return from_header(uid <= 3 ? "a@x.org" : "b@x.org"); };
    const auto size = [](qsizetype uid) {
        return uid <= 3 ? std::numeric_limits<qint64>::max() - 1 : qint64(7);
    };
    t.examine().search_all(4);
    t.exchange(fetch_command(1, 4), fetch_answer(1, 4, header, size));
    exact_count(t, "\"a@x.org\"", 3);
    exact_count(t, "\"b@x.org\"", 1);
    EXPECT_EQ(rank(t).ranking,
              (Ranking{{u"a@x.org"_qs, 3, u"a@x.org"_qs, std::numeric_limits<qint64>::max()},
                       {u"b@x.org"_qs, 1, u"b@x.org"_qs, 7}}));
}

// What a sender offers for leaving it is read from its newest sampled message, the highest UID,
// whatever order the server answers in: a list that moved from one-click to mail is offered by
// mail. Its List-Id and Date come from the same message.
TEST(SenderRanking, OfferComesFromTheNewestMessage) {
    Transcript t;
    const auto header = [](qsizetype uid) -> QByteArray {
        const QByteArray from = "From: News <n@x.org>\r\nDate: Mon, 0" + QByteArray::number(uid) +
                                " Jan 2024 10:00:00 +0000\r\nList-Id: <list" +
                                QByteArray::number(uid) + ".x.org>\r\n";
        if (uid == 4) return from + "List-Unsubscribe: <mailto:leave@x.org>\r\n\r\n";
        return from + "List-Unsubscribe: <https://x.org/u>\r\nList-Unsubscribe-Post: "
                      "List-Unsubscribe=One-Click\r\n\r\n";
    };
    const auto size = [](qsizetype) { return qint64(10); };
    QByteArray newest_first = fetch_answer(4, 4, header, size);
    newest_first.chop(QByteArray("TAG OK Fetch completed\r\n").size());
    t.examine().search_all(4);
    t.exchange(fetch_command(1, 4), newest_first + fetch_answer(1, 3, header, size));
    exact_count(t, "\"n@x.org\"", 4);
    const Ranking ranking = rank(t).ranking;
    ASSERT_EQ(ranking.size(), 1);
    EXPECT_EQ(ranking[0].offer, (unsubscribe::Offer{unsubscribe::Kind::Mail, u"mailto:leave@x.org"_qs,
                                                    {}, u"leave@x.org"_qs, {}, {}}));
    EXPECT_EQ(ranking[0].list_id, u"<list4.x.org>"_qs);
    EXPECT_EQ(ranking[0].newest, QDateTime(QDate(2024, 1, 4), QTime(10, 0), Qt::UTC));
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
    EXPECT_EQ(run.ranking,
              (Ranking{{u"Friend <f@example.org>"_qs, 4000, u"f@example.org"_qs},
                       {u"Shop <news@shop.example>"_qs, 3000, u"news@shop.example"_qs}}));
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
         {{u"Bob <b@x.org>"_qs, 20, u"b@x.org"_qs},
          {u"News <n@x.org>"_qs, 14, u"n@x.org"_qs},
          {u"News Team <n@x.org>"_qs, 14, u"n@x.org"_qs}}},
        {"a folded From is unfolded; texts that hold no address keep their sample count",
         times(3, "From: Very Long Name\r\n <long@x.org>\r\n\r\n") +
             times(2, "FROM: cap@x.org\r\n\r\n") + times(1, "Subject: none\r\n\r\n") +
             times(1, "from: <>odd>\r\n\r\n"),
         [](Transcript& t) {
             exact_count(t, "\"long@x.org\"", 3, "Very Long Name\r\n <long@x.org>");
             exact_count(t, "\"cap@x.org\"", 2);
         },
         {{u"Very Long Name <long@x.org>"_qs, 3, u"long@x.org"_qs},
          {u"cap@x.org"_qs, 2, u"cap@x.org"_qs},
          {u"<>odd>"_qs, 1, {}}}},
        // A display name is decoded only for the row's text; the address comes from the raw
        // field, so a name that decodes to brackets and "@" can neither pose as the address nor
        // hide it.
        {"encoded display names never make the address",
         times(4, from_header("=?utf-8?B?PEA+?= <real@x.org>")) +
             times(3, from_header("=?utf-8?B?PEA+?=")) +
             times(2, from_header("\"=?utf-8?Q?Ev=40il?= <e@x.org>\" (<c@x.org>) <z@x.org>")),
         [](Transcript& t) {
             exact_count(t, "\"real@x.org\"", 40);
             exact_count(t, "\"z@x.org\"", 20);
         },
         {{u"<@> <real@x.org>"_qs, 40, u"real@x.org"_qs},
          {u"\"Ev@il <e@x.org>\" (<c@x.org>) <z@x.org>"_qs, 20, u"z@x.org"_qs},
          {u"<@>"_qs, 3, {}}}},
        // A FROM search matches substrings: only the hits from the sender's own address count,
        // in any letter case, however the From writes it.
        {"exact counts keep the sender's own address",
         times(3, from_header("info@shop.example")) + times(1, from_header("noinfo@shop.example")),
         [](Transcript& t) {
             exact_hits(t, "\"info@shop.example\"",
                        {"info@shop.example", "noinfo@shop.example", "Shop <INFO@Shop.Example>",
                         "=?utf-8?Q?Shop?=\r\n <info@shop.example>", "info@shop.example.org",
                         "=?utf-8?B?***?= <info@shop.example>"});
             exact_hits(t, "\"noinfo@shop.example\"", {"noinfo@shop.example"});
         },
         {{u"info@shop.example"_qs, 4, u"info@shop.example"_qs},
          {u"noinfo@shop.example"_qs, 1, u"noinfo@shop.example"_qs}}},
        {"a From that cannot be decoded is tallied as it stands",
         times(2, from_header("=?utf-8?B?***?= <a@x.org>")) + times(1, from_header("b@x.org")),
         [](Transcript& t) {
             exact_count(t, "\"a@x.org\"", 2, "=?utf-8?B?***?= <a@x.org>");
             exact_count(t, "\"b@x.org\"", 1);
         },
         {{u"=?utf-8?B?***?= <a@x.org>"_qs, 2, u"a@x.org"_qs}, {u"b@x.org"_qs, 1, u"b@x.org"_qs}}},
        {"an address that cannot be searched keeps its sample count and sends nothing",
         times(3, from_header("=?utf-8?B?w5xtaXQ=?= <ümit@x.org>")) +
             times(2, from_header("=?utf-8?B?w5xtaXQ=?= <umit@x.org>")),
         [](Transcript& t) { exact_count(t, "\"umit@x.org\"", 9); },
         {{u"Ümit <umit@x.org>"_qs, 9, u"umit@x.org"_qs}, {u"Ümit <ümit@x.org>"_qs, 3, {}}}},
        {"refused, rejected and unopenable counts keep the sample count",
         times(4, from_header("a@x.org")) + times(3, from_header("b@x.org")) +
             times(2, from_header("c@x.org")) + times(1, from_header("d@x.org")),
         [](Transcript& t) {
             t.examine().exchange("UID SEARCH FROM \"a@x.org\"", "TAG NO [LIMIT] too busy\r\n");
             t.examine().exchange("UID SEARCH FROM \"b@x.org\"", "TAG BAD what\r\n");
             // The search travelled with its EXAMINE; after a refused EXAMINE its answer, whatever
             // it says, is not a count of the folder.
             t.exchange("EXAMINE " + ALL_MAIL, "TAG NO gone\r\n")
                 .exchange("UID SEARCH FROM \"c@x.org\"", Transcript::search_answer(1, 40));
             exact_count(t, "\"d@x.org\"", 7);
         },
         {{u"d@x.org"_qs, 7, u"d@x.org"_qs},
          {u"a@x.org"_qs, 4, u"a@x.org"_qs},
          {u"b@x.org"_qs, 3, u"b@x.org"_qs},
          {u"c@x.org"_qs, 2, u"c@x.org"_qs}}},
        // The From of the hits cannot be read without the folder: the counts stay sampled.
        {"a refused EXAMINE before the From fetch keeps the sample counts",
         times(2, from_header("a@x.org")) + times(1, from_header("b@x.org")),
         [](Transcript& t) {
             exact_count(t, "\"a@x.org\"", 1);
             exact_count(t, "\"b@x.org\"", 9);
             t.confirm_hits("TAG NO gone\r\n");
         },
         {{u"a@x.org"_qs, 2, u"a@x.org"_qs}, {u"b@x.org"_qs, 1, u"b@x.org"_qs}}},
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
        expected.append({QString::fromLatin1(s), 5, QString::fromLatin1(s)});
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
        {"refused chunk tallies the messages that came with it",
         [](qsizetype first, qsizetype last) {
             return fetch_answer(first, last, [](qsizetype) { return from_header("a@x.org"); })
                 .replace("TAG OK Fetch completed", "TAG NO Some messages could not be FETCHed");
         },
         300,
         {{100, 300}, {200, 300}, {300, 300}}},
        // A server cannot weigh a sender by sending its messages again, nor add any.
        {"a message sent twice counts once and one never asked for not at all",
         [&](qsizetype first, qsizetype last) {
             const auto alone = [&](qsizetype uid) {
                 return fetch_answer(uid, uid, header).replace("TAG OK Fetch completed\r\n", "");
             };
             return alone(150) + alone(999) + fetch_answer(first, last, header);
         },
         300,
         {{100, 300}, {200, 300}, {300, 300}}},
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
        EXPECT_EQ(run.ranking, (Ranking{{u"a@x.org"_qs, c.sampled, u"a@x.org"_qs}}));
        EXPECT_EQ(run.progress, c.progress);
    }
}

// A Stop pressed after the third chunk is in: the chunks already in flight are read and
// dropped, no exact-count search goes out, and there is no ranking: sampled counts would pass
// for exact ones.
TEST(SenderRanking, StopDuringTheSampleSendsNothingMoreAndRanksNothing) {
    const qsizetype w = svc::WINDOW_STEPS;
    Transcript t;
    t.examine().search_all((w + 4) * 100);
    // Chunks 4 to w + 2 are in flight when the Stop comes; the last two are never sent.
    for (qsizetype start = 1; start <= (w + 1) * 100 + 1; start += 100) {
        t.exchange(
            fetch_command(start, start + 99), fetch_answer(start, start + 99, [](qsizetype uid) {
                return from_header(uid <= 200 ? "a@x.org" : uid <= 300 ? "b@x.org" : "late@x.org");
            }));
    }
    const RankingRun run = rank(t, [](const Progress& progress) { return progress.size() == 3; });
    EXPECT_EQ(run.ranking, Ranking{});
    const qsizetype total = (w + 4) * 100;
    EXPECT_EQ(run.progress, (Progress{{100, total}, {200, total}, {300, total}}));
}

// Up to WINDOW_STEPS (w) sample chunks and EXAMINE and SEARCH pairs are in flight: the script
// pins when each command must have gone out (a client step before an answer is sent before that
// answer is read), in the same order as one by one. The sample has two chunks more than the
// window; the 30 pairs all fit in it.
TEST(SenderRanking, WindowOfChunksAndPairs) {
    const qsizetype w = svc::WINDOW_STEPS;
    const qsizetype chunks = w + 2;
    const qsizetype sampled = chunks * 100;
    // Sender s<k> sent k + 1 of the sampled messages, everyone else one each, so the ranking
    // starts s5, s4, s3, s2, s1.
    const auto header = [](qsizetype uid) {
        for (qsizetype k = 1, first = 1; k <= 5; first += k + 1, ++k) {
            if (uid >= first && uid < first + k + 1) {
                return from_header("s" + QByteArray::number(k) + "@x.org");
            }
        }
        return from_header("p" + QByteArray::number(uid) + "@x.org");
    };
    Transcript t;
    t.examine().search_all(sampled);
    QList<QByteArray> fetches;
    for (qsizetype k = 0; k < w; ++k) fetches << t.sent(fetch_command(k * 100 + 1, k * 100 + 100));
    // The server works on the fetches in flight at once, as Dovecot does: their data all comes
    // before the first completion, and each chunk still counts as scanned on its own.
    const QByteArray completed = "TAG OK Fetch completed\r\n";
    QByteArray early;
    for (qsizetype k = 0; k < w; ++k) {
        early += fetch_answer(k * 100 + 1, k * 100 + 100, header).chopped(completed.size());
    }
    for (qsizetype k = 0; k < chunks; ++k) {
        t.answered(fetches[k], k == 0  ? early + completed
                               : k < w ? completed
                                       : fetch_answer(k * 100 + 1, k * 100 + 100, header));
        if (k + w < chunks) {
            fetches << t.sent(fetch_command((k + w) * 100 + 1, (k + w) * 100 + 100));
        }
    }
    // Then the senders seen once, in the order they first appeared.
    QList<QByteArray> ranked = {"s5", "s4", "s3", "s2", "s1"};
    for (qsizetype uid = 21; ranked.size() < svc::TOP_SENDERS_ROWS; ++uid) {
        ranked << "p" + QByteArray::number(uid);
    }
    const auto search = [&](qsizetype i) { return "UID SEARCH FROM \"" + ranked[i] + "@x.org\""; };
    QList<std::pair<QByteArray, QByteArray>> pairs;
    const auto send_pair = [&](qsizetype i) {
        const QByteArray examine = t.sent("EXAMINE " + ALL_MAIL);
        pairs.append({examine, t.sent(search(i))});
    };
    for (qsizetype i = 0; i < std::min(w, ranked.size()); ++i) send_pair(i);
    Ranking expected;
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        t.answered(pairs[i].first, "TAG OK [READ-ONLY] done\r\n")
            .answered(pairs[i].second,
                      t.hits_answer(QList<QByteArray>(100 - i, ranked[i] + "@x.org")));
        if (i + w < ranked.size()) send_pair(i + w);
        const QString address = QString::fromLatin1(ranked[i] + "@x.org");
        expected.append({address, 100 - i, address});
    }
    const RankingRun run = rank(t);
    EXPECT_EQ(run.ranking, expected);
    Progress progress;
    for (qsizetype k = 1; k <= chunks; ++k) progress.append({k * 100, sampled});
    EXPECT_EQ(run.progress, progress);
}

// The stream breaks with chunks in flight: the ranking fails and no chunk was reported twice.
TEST(SenderRanking, StreamCutAfterTheSecondAnswerFailsWithTwoChunksReported) {
    Transcript t;
    t.examine().search_all(600);
    QList<QByteArray> fetches;
    for (qsizetype k = 0; k < 4; ++k) fetches << t.sent(fetch_command(k * 100 + 1, k * 100 + 100));
    const auto header = [](qsizetype) { return from_header("a@x.org"); };
    t.answered(fetches[0], fetch_answer(1, 100, header));
    t.sent(fetch_command(401, 500));
    t.answered(fetches[1], fetch_answer(101, 200, header));
    t.sent(fetch_command(501, 600));
    t.answered(fetches[2], "* 201 FETCH (UID");
    t.script.close();
    svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
    ScriptedSession session(t.script);
    Progress progress;
    EXPECT_THROW(svc::get_top_senders(*session.client, {}, svc::TOP_SENDERS_SCAN,
                                      [&](qsizetype done, qsizetype total) {
                                          progress.append({done, total});
                                      }),
                 MailError);
    EXPECT_EQ(progress, (Progress{{100, 600}, {200, 600}}));
    EXPECT_TRUE(session.client->closed());
    session.check();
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
        QString failure;
    } cases[] = {
        {"refused search of the folder",
         [](Transcript& t) {
             t.examine().exchange("UID SEARCH ALL", "TAG NO [UNAVAILABLE] Try again later\r\n");
         },
         u"[UNAVAILABLE] Try again later"_qs},
        {"folder that cannot be opened",
         [](Transcript& t) { t.exchange("EXAMINE " + ALL_MAIL, "TAG NO no such folder\r\n"); },
         u"Klasör açılamadı: \"[Gmail]/All Mail\" (no such folder)"_qs},
        {"connection cut while sampling",
         [&](Transcript& t) {
             t.examine().search_all(200);
             t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
             t.cut(fetch_command(101, 200));
         },
         u"The server closed the connection."_qs},
        {"connection cut during exact counting",
         [&](Transcript& t) {
             t.examine().search_all(100);
             t.exchange(fetch_command(1, 100), fetch_answer(1, 100, header));
             exact_count(t, "\"a@x.org\"", 50);
             t.examine().cut("UID SEARCH FROM \"b@x.org\"");
         },
         u"The server closed the connection."_qs},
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
            EXPECT_EQ(error.text(), c.failure);
        }
        session.check();
    }
}

// The searches of one operation may hand on so many UIDs in all, however many there are: the
// sample's and the exact counts' together beyond that end the ranking with the reason, the pair
// still in flight read, so the session stays in step.
TEST(SenderRanking, SearchesTogetherBeyondTheOperationsBudgetEndIt) {
    Transcript t;
    t.examine().search_all(6);
    t.exchange(fetch_command(1, 6), fetch_answer(1, 6, [](qsizetype uid) {
                   return from_header(uid <= 3 ? "a@x.org" : uid <= 5 ? "b@x.org" : "c@x.org");
               }));
    // 6 + 4 of the budget of 12 are taken when b's search finds 4 more.
    exact_count(t, "\"a@x.org\"", 4);
    exact_count(t, "\"b@x.org\"", 4);
    exact_count(t, "\"c@x.org\"", 1);
    t.exchange("NOOP", "TAG OK\r\n");
    svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
    ReaderLimits limits;
    limits.max_uids = 12;
    ScriptedSession session(t.script, limits);
    try {
        svc::get_top_senders(*session.client);
        ADD_FAILURE() << "no failure";
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  u"The searches of this operation found more than 12 messages in all."_qs);
    }
    EXPECT_FALSE(session.client->closed());
    EXPECT_TRUE(session.client->command(ImapCommand("NOOP")).ok());
    // The next operation has the whole budget again.
    session.client->reset_uid_budget();
    EXPECT_EQ(session.client->uids_left(), 12);
    session.check();
}

}  // namespace

namespace {

// A FROM search matches substrings ("info@shop.example" also finds "noinfo@shop.example"): the
// sender delete keeps only the hits whose From address is the one asked, ignoring case, reading
// nothing but the From fields (and sizes) with BODY.PEEK. A display name that holds the
// address, quoted or encoded, is no address.
TEST(KeepFromAddress, KeepsOnlyTheAddressAskedForTable) {
    // UIDs 1, 2 and 3 of every six are the sender's; the rest only look like it.
    const auto header = [](qsizetype uid) {
        switch (uid % 6) {
            case 0:
                return from_header("noinfo@shop.example");
            case 1:
                return from_header("Shop <INFO@Shop.Example>");
            case 2:
                return from_header("=?utf-8?Q?Shop?=\r\n <info@shop.example>");
            case 3:
                return from_header("info@shop.example");
            case 4:
                return from_header("\"<info@shop.example>\" <evil@x.org>");
        }
        return from_header("=?utf-8?Q?=3Cinfo@shop.example=3E?= <evil@x.org>");
    };
    const auto size = [](qsizetype uid) { return qint64(uid) * 7; };
    const auto kept = [](qsizetype first, qsizetype last) {
        svc::UidList uids;
        for (qsizetype uid = first; uid <= last; ++uid) {
            if (uid % 6 >= 1 && uid % 6 <= 3) uids.append(QByteArray::number(uid));
        }
        return uids;
    };
    struct Case {
        const char* name;
        QByteArray second_answer;  // of UIDs 101..150
        svc::UidList kept;
    } cases[] = {
        {"every From read", fetch_answer(101, 150, header, size), kept(1, 150)},
        {"a refused chunk keeps the messages that came with it",
         fetch_answer(101, 103, header, size)
             .replace("TAG OK Fetch completed", "TAG NO Some messages could not be FETCHed"),
         kept(1, 103)},
        {"a rejected chunk keeps nothing of its own", "TAG BAD no\r\n", kept(1, 100)},
    };
    svc::UidList hits;
    for (qsizetype uid = 1; uid <= 150; ++uid) hits.append(QByteArray::number(uid));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t;
        t.exchange(from_fetch_command(1, 100), fetch_answer(1, 100, header, size));
        t.exchange(from_fetch_command(101, 150), c.second_answer);
        ScriptedSession session(t.script);
        QHash<QByteArray, qint64> sizes;
        EXPECT_EQ(
            svc::keep_from_address(*session.client, hits, u" info@shop.example "_qs, {}, &sizes),
            c.kept);
        // The size of each message kept, read in the same FETCH; none of the others.
        QHash<QByteArray, qint64> kept_sizes;
        for (const QByteArray& uid : c.kept) kept_sizes.insert(uid, size(uid.toLongLong()));
        EXPECT_EQ(sizes, kept_sizes);
        session.check();
    }
}

// Addresses are ASCII (or IDNA), so their case is ASCII case whatever language the window
// speaks: under Turkish, where I lowers to ı, a typed INFO still finds info, and a dotless or
// dotted i is another letter, never the same address.
TEST(KeepFromAddress, CaseIsAsciiCaseUnderTheTurkishLocaleToo) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QList<QByteArray> froms = {"info@shop.example", "Shop <Info@SHOP.example>",
                                     "\xC4\xB1nfo@shop.example", "\xC4\xB0NFO@shop.example",
                                     "INFO@shop.example"};
    const auto header = [&](qsizetype uid) { return from_header(froms[uid - 1]); };
    svc::UidList hits;
    for (qsizetype uid = 1; uid <= froms.size(); ++uid) hits.append(QByteArray::number(uid));
    for (const QString& typed : {u"INFO@SHOP.EXAMPLE"_qs, u"info@shop.example"_qs}) {
        SCOPED_TRACE(typed.toStdString());
        Transcript t;
        t.exchange(from_fetch_command(1, froms.size()), fetch_answer(1, froms.size(), header));
        ScriptedSession session(t.script);
        EXPECT_EQ(svc::keep_from_address(*session.client, hits, typed, {}),
                  (svc::UidList{"1", "2", "5"}));
        session.check();
    }
    // A typed dotless or dotted i is no address at all: nothing is fetched, nothing kept.
    for (const QString& typed : {u"\u0131nfo@shop.example"_qs, u"\u0130NFO@SHOP.EXAMPLE"_qs}) {
        SCOPED_TRACE(typed.toStdString());
        Transcript nothing;
        ScriptedSession session(nothing.script);
        EXPECT_TRUE(svc::keep_from_address(*session.client, hits, typed, {}).isEmpty());
        session.check();
    }
    QLocale::setDefault(before);
}

}  // namespace

namespace {

// One sender read for its offer, as the command line leaves a list: its newest message with that
// very address, found from the newest FROM hits down, 100 at a time, with the sample's fields.
// Hits whose address only contains the one asked are passed over; none at all is no sender.
TEST(NewestOfSender, ReadsTheNewestMessageOfThatVeryAddress) {
    const QByteArray search = "UID SEARCH FROM \"weekly@x.org\"";
    // UIDs 1..50 are the sender's, the newest of them with the one-click offer; 51..150 come
    // from a look-alike address.
    const auto header = [](qsizetype uid) -> QByteArray {
        if (uid > 50) return "From: <noweekly@x.org>\r\nList-Unsubscribe: <https://x.org/no>\r\n\r\n";
        const QByteArray from = "From: Weekly <Weekly@X.org>\r\nList-Id: <w.x.org>\r\n";
        if (uid < 50) return from + "List-Unsubscribe: <mailto:old@x.org>\r\n\r\n";
        return from + "List-Unsubscribe: <https://x.org/u>\r\nList-Unsubscribe-Post: "
                      "List-Unsubscribe=One-Click\r\n\r\n";
    };
    const auto size = [](qsizetype uid) { return qint64(uid); };
    svc::_ALL_MAIL.set(QString::fromLatin1(ALL_MAIL));
    {
        // The server lists the hits out of order: the newest are still read first.
        Transcript t;
        t.examine().exchange(search, "* SEARCH 150 1 " + Transcript::search_answer(2, 148).mid(9));
        t.exchange(fetch_command(51, 150), fetch_answer(51, 150, header, size));
        t.exchange(fetch_command(1, 50), fetch_answer(1, 50, header, size));
        ScriptedSession session(t.script);
        const std::optional<svc::SenderCount> sender =
            svc::newest_of_sender(*session.client, u"weekly@x.org"_qs);
        session.check();
        ASSERT_TRUE(sender.has_value());
        EXPECT_EQ(sender->sender, u"Weekly <Weekly@X.org>"_qs);
        EXPECT_EQ(sender->count, 1);
        EXPECT_EQ(sender->sample_bytes, 50);
        EXPECT_EQ(sender->offer.kind, unsubscribe::Kind::OneClick);
        EXPECT_EQ(sender->offer.url, u"https://x.org/u"_qs);
        EXPECT_EQ(sender->list_id, u"<w.x.org>"_qs);
    }
    {
        Transcript t;
        t.examine().exchange(search, Transcript::search_answer(51, 100));
        t.exchange(fetch_command(51, 150), fetch_answer(51, 150, header, size));
        ScriptedSession session(t.script);
        EXPECT_FALSE(svc::newest_of_sender(*session.client, u"weekly@x.org"_qs).has_value());
        session.check();
    }
    {
        Transcript t;
        t.examine().exchange(search, "TAG OK Search completed\r\n");
        ScriptedSession session(t.script);
        EXPECT_FALSE(svc::newest_of_sender(*session.client, u"weekly@x.org"_qs).has_value());
        session.check();
    }
}

}  // namespace
