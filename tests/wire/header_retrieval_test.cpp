#include <gtest/gtest.h>

#include <QTimeZone>
#include <map>

#include "mail/imap_service.h"
#include "mail/imap_window.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

const QByteArray ITEMS = " (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";

// Writes the tagged exchanges of a script, numbering the tags as the client will.
class Dialogue {
public:
    Dialogue& say(const QByteArray& command, const QByteArray& reply = "OK done",
                  const QByteArray& untagged = {}) {
        script.client(next_tag() + ' ' + command + "\r\n")
            .server(untagged + tag() + ' ' + reply + "\r\n");
        return *this;
    }
    Dialogue& fetch(const QList<QByteArray>& uids, const QByteArray& untagged = {},
                    const QByteArray& reply = "OK done") {
        return say("UID FETCH " + uids.join(',') + ITEMS, reply, untagged);
    }
    // The command goes out, then the server answers with partial and closes the stream.
    Dialogue& fetch_and_close(const QList<QByteArray>& uids, const QByteArray& partial = {}) {
        script.client(next_tag() + " UID FETCH " + uids.join(',') + ITEMS + "\r\n");
        if (!partial.isEmpty()) script.server(partial);
        script.close();
        return *this;
    }
    // The command goes out, but the stream broke before its answer.
    Dialogue& fetch_unanswered(const QList<QByteArray>& uids) {
        script.client(next_tag() + " UID FETCH " + uids.join(',') + ITEMS + "\r\n");
        return *this;
    }
    Script script;

private:
    QByteArray next_tag() {
        ++tag_;
        return tag();
    }
    QByteArray tag() const { return 'A' + QByteArray::number(tag_); }
    int tag_ = 0;
};

// UIDs first, first + step, ... (count of them).
svc::UidList uid_run(int first, int count, int step = 1) {
    svc::UidList uids;
    for (int i = 0; i < count; ++i) uids.append(QByteArray::number(first + i * step));
    return uids;
}

svc::UidList reversed(svc::UidList uids) {
    std::reverse(uids.begin(), uids.end());
    return uids;
}

// One message's FETCH answer with the header block as a literal.
QByteArray answer(const QByteArray& uid, const QByteArray& header = "Subject: s\r\n\r\n",
                  int seq = 1) {
    return "* " + QByteArray::number(seq) + " FETCH (UID " + uid + " RFC822.SIZE 1000 " +
           "BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {" + QByteArray::number(header.size()) +
           "}\r\n" + header + ")\r\n";
}

svc::MessageSummary row(const QByteArray& uid, const QString& subject = u"s"_qs,
                        qint64 size = 1000) {
    return {uid, subject, {}, {}, size, {}, {}};
}

QList<QByteArray> uids_of(const svc::SummaryList& rows) {
    QList<QByteArray> uids;
    for (const svc::MessageSummary& r : rows) uids.append(r.uid);
    return uids;
}

// Runs the retrieval over uids and records progress. The cancel predicate says stop once
// stop_after chunks were reported (never when stop_after < 0), as a Stop pressed while the
// next chunk is on its way would.
struct Retrieval {
    svc::SummaryList rows;
    Progress progress;
    QString failure;
};

Retrieval retrieve(svc::Session& mail, const svc::UidList& uids, int stop_after = -1) {
    Retrieval run;
    try {
        run.rows = svc::_fetch_headers_for_uids(
            mail, uids,
            [&](qsizetype done, qsizetype total) {
                run.progress.append({done, total});
            },
            [&] { return stop_after >= 0 && run.progress.size() >= stop_after; });
    } catch (const MailError& error) {
        run.failure = error.text();
    }
    return run;
}

TEST(HeaderRetrieval, ChunksTable) {
    const svc::UidList given = reversed(uid_run(1, 250));  // newest first, as a page is
    const svc::UidList first = given.mid(0, 100), second = given.mid(100, 100),
                       third = given.mid(200);
    struct Case {
        const char* name;
        Dialogue dialogue;
        int stop_after;
        QList<QByteArray> rows;
        Progress progress;
    } cases[] = {
        // Rows follow the chunks, and within a chunk the server's order, never the set's.
        {"chunks_in_the_order_given",
         Dialogue()
             .fetch(first, answer("151", "Subject: s\r\n", 2) + answer("250"))
             .fetch(second)
             .fetch(third, answer("7")),
         -1,
         {"151", "250", "7"},
         {{100, 250}, {200, 250}, {250, 250}}},
        {"stop_before_the_first_chunk", Dialogue(), 0, {}, {}},
        // The third chunk was already on its way: its answer is read and dropped.
        {"stop_after_the_second_chunk",
         Dialogue()
             .fetch(first, answer("250"))
             .fetch(second, answer("150"))
             .fetch(third, answer("7")),
         2,
         {"250", "150"},
         {{100, 250}, {200, 250}}},
        // A refused chunk keeps what came with the refusal (Gmail sends the messages it could
        // read, then NO); the bar moves on.
        {"chunk_refused",
         Dialogue()
             .fetch(first, answer("250"))
             .fetch(second, answer("120"), "NO Some messages could not be FETCHed (Failure)")
             .fetch(third, answer("30")),
         -1,
         {"250", "120", "30"},
         {{100, 250}, {200, 250}, {250, 250}}},
        {"chunk_rejected_as_bad",
         Dialogue().fetch(first, {}, "BAD no such thing").fetch(second).fetch(third, answer("1")),
         -1,
         {"1"},
         {{100, 250}, {200, 250}, {250, 250}}},
        {"unsolicited_answers_among_fetch_answers",
         Dialogue()
             .fetch(first,
                    "* 300 EXISTS\r\n" + answer("250") + "* 4 EXPUNGE\r\n" +
                        "* 5 FETCH (FLAGS (\\Seen))\r\n* 6 FETCH (UID 77 FLAGS (\\Seen))\r\n" +
                        "* 1 RECENT\r\n* OK [ALERT] UID 12 notice\r\n" +
                        "* OK [ALERT] UID 12 {12}\r\nSubject: x\r\n\r\n" + answer("249"))
             .fetch(second)
             .fetch(third),
         -1,
         {"250", "249"},
         {{100, 250}, {200, 250}, {250, 250}}},
        // The rows follow what was asked: a UID nobody asked for adds none, nor does one sent
        // again, however many times.
        {"uids_never_asked_for_and_repeated_ones_are_dropped",
         Dialogue()
             .fetch(first, answer("250") + answer("9999", "Subject: stray\r\n\r\n", 2) +
                               answer("0") + answer("250", "Subject: again\r\n\r\n") +
                               answer("249") + answer("250"))
             .fetch(second)
             .fetch(third),
         -1,
         {"250", "249"},
         {{100, 250}, {200, 250}, {250, 250}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        const Retrieval run = retrieve(*session.client, given, c.stop_after);
        EXPECT_EQ(run.failure, QString());
        EXPECT_EQ(uids_of(run.rows), c.rows);
        EXPECT_EQ(run.progress, c.progress);
        session.check();
    }
}

// A broken session cannot deliver the rest of the page: the retrieval fails instead of
// handing back a shorter page as if it were whole.
TEST(HeaderRetrieval, ConnectionBrokenMidPageFails) {
    const svc::UidList given = uid_run(1, 250);
    struct Case {
        const char* name;
        Dialogue dialogue;
    } cases[] = {
        // The third chunk went out with the others and is never answered.
        {"closed_before_the_answer", Dialogue()
                                         .fetch(given.mid(0, 100), answer("1"))
                                         .fetch_and_close(given.mid(100, 100))
                                         .fetch_unanswered(given.mid(200))},
        {"closed_inside_a_literal",
         Dialogue()
             .fetch(given.mid(0, 100), answer("1"))
             .fetch_and_close(given.mid(100, 100), answer("101") + answer("102").left(90))
             .fetch_unanswered(given.mid(200))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        const Retrieval run = retrieve(*session.client, given);
        EXPECT_FALSE(run.failure.isEmpty());
        EXPECT_EQ(run.progress, (Progress{{100, 250}}));
        EXPECT_TRUE(session.client->closed());
        session.check();
    }
}

// Up to WINDOW_STEPS (w) chunks are in flight: the script pins the exact moment each fetch must
// have gone out (a step of the client's before a server answer must be sent before that answer
// is read), so chunks 2..w leave before chunk 1 is answered and chunk k + w before chunk k + 1 is.
TEST(HeaderRetrieval, WindowTable) {
    const qsizetype w = svc::WINDOW_STEPS;
    const qsizetype chunks = w + 4;
    const svc::UidList given = reversed(uid_run(1, int(chunks * 100 - 50)));  // the last of 50
    const auto chunk = [&](qsizetype k) { return given.mid((k - 1) * 100, 100); };
    const auto tag = [](qsizetype k) { return 'A' + QByteArray::number(k); };
    const auto sent = [&](qsizetype k) {
        return tag(k) + " UID FETCH " + chunk(k).join(',') + ITEMS + "\r\n";
    };
    // Every message of the chunk answers with its header block.
    const auto answers = [&](qsizetype k) {
        QByteArray bytes;
        for (const QByteArray& uid : chunk(k)) bytes += answer(uid);
        return bytes;
    };
    // Chunks 1 .. chunks but skip.
    const auto every = [&](qsizetype skip = 0) {
        QList<qsizetype> list;
        for (qsizetype k = 1; k <= chunks; ++k) {
            if (k != skip) list.append(k);
        }
        return list;
    };
    struct Case {
        const char* name;
        int stop_after;                          // chunks reported before the Stop; -1: none
        int cut_after;                           // answers before the stream breaks; -1: never
        std::map<qsizetype, QByteArray> status;  // tagged status of a chunk, when not OK
        QList<qsizetype> rows_of;                // the chunks whose rows come back
        qsizetype reported;                      // progress calls
        // The server works on the first w fetches at once, as Dovecot does: their data all
        // comes before the first completion.
        bool early = false;
        // The first reply also carries the data of the last chunk, which is not in flight yet.
        bool stray = false;
    } cases[] = {
        {"all_answered", -1, -1, {}, every(), chunks},
        // Chunks 4 to w + 2 are in flight when the Stop comes: read and dropped, nothing more
        // sent.
        {"stop_after_the_third_chunk", 3, -1, {}, {1, 2, 3}, 3},
        {"stop_after_the_seventh_chunk", 7, -1, {}, {1, 2, 3, 4, 5, 6, 7}, 7},
        {"refused_chunk_in_the_middle_keeps_its_data",
         -1,
         -1,
         {{4, "NO [UNAVAILABLE] try later"}},
         every(),
         chunks},
        {"rejected_chunk_in_the_middle", -1, -1, {{5, "BAD what"}}, every(5), chunks},
        // The stream breaks after the fifth answer: the chunks in flight are lost with it, and
        // no chunk is reported twice.
        {"stream_cut_after_the_fifth_answer", -1, 5, {}, {}, 5},
        {"answers_sent_early", -1, -1, {}, every(), chunks, true},
        // The data of chunks 2 to w came with the first reply, yet a stop drops it.
        {"answers_sent_early_then_stop_after_the_first_chunk", 1, -1, {}, {1}, 1, true},
        {"answers_sent_early_then_chunk_refused_keeps_its_data",
         -1,
         -1,
         {{3, "NO [UNAVAILABLE] try later"}},
         every(),
         chunks,
         true},
        // Kept until its own chunk, that data would come back twice; it is dropped at once.
        {"answers_for_a_chunk_not_in_flight_are_dropped", -1, -1, {}, every(), chunks,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        qsizetype last_sent = std::min<qsizetype>(chunks, w);
        for (qsizetype k = 1; k <= last_sent; ++k) script.client(sent(k));
        for (qsizetype k = 1; k <= last_sent; ++k) {
            if (k == c.cut_after + 1) {
                script.close();
                break;
            }
            const auto status = c.status.find(k);
            QByteArray data;
            if (!c.early || k > w) {
                if (status == c.status.end() || status->second.startsWith("NO")) data = answers(k);
            } else if (k == 1) {
                for (qsizetype j = 1; j <= w; ++j) data += answers(j);
            }
            if (c.stray && k == 1) data += answers(chunks);
            script.server(data + tag(k) + ' ' +
                          (status == c.status.end() ? QByteArray("OK done") : status->second) +
                          "\r\n");
            if ((c.stop_after < 0 || k < c.stop_after) && last_sent < chunks) {
                script.client(sent(++last_sent));
            }
        }
        // The session is in step afterwards: the stopped fetch left no answer unread.
        if (c.cut_after < 0) {
            script.client(tag(last_sent + 1) + " NOOP\r\n")
                .server(tag(last_sent + 1) + " OK done\r\n");
        }
        ScriptedSession session(script);
        const Retrieval run = retrieve(*session.client, given, c.stop_after);
        QList<QByteArray> rows;
        for (qsizetype k : c.rows_of) rows += chunk(k);
        EXPECT_EQ(uids_of(run.rows), rows);
        Progress progress;
        for (qsizetype k = 1; k <= c.reported; ++k) {
            progress.append({std::min<qsizetype>(k * 100, given.size()), given.size()});
        }
        EXPECT_EQ(run.progress, progress);
        if (c.cut_after < 0) {
            EXPECT_EQ(run.failure, QString());
            EXPECT_TRUE(session.client->command(ImapCommand("NOOP")).ok());
        } else {
            EXPECT_FALSE(run.failure.isEmpty());
            EXPECT_TRUE(session.client->closed());
        }
        session.check();
    }
}

TEST(HeaderRetrieval, ReadingOneAnswerTable) {
    const QByteArray body_item = "BODY[HEADER.FIELDS (FROM SUBJECT DATE)]";
    const auto literal = [](const QByteArray& bytes) {
        return '{' + QByteArray::number(bytes.size()) + "}\r\n" + bytes;
    };
    const auto with_date = [](const QByteArray& date) {
        return answer("7", "Date: " + date + "\r\n\r\n");
    };
    const auto at = [](qint64 utc_seconds) {
        return QDateTime::fromSecsSinceEpoch(utc_seconds, QTimeZone::utc());
    };
    const auto dated = [](const QString& date, const QDateTime& moment = {}) {
        return svc::MessageSummary{"7", {}, {}, date, 1000, moment, {}};
    };
    struct Case {
        const char* name;
        QByteArray untagged;
        svc::SummaryList rows;
        svc::UidList asked = {"7"};
    } cases[] = {
        {"all_fields",
         answer("7",
                "From: Ann <ann@example.org>\r\nSubject:  Hello there \r\n"
                "Date: Mon, 12 Feb 2024 10:11:12 +0000\r\n\r\n"),
         {{"7", u"Hello there"_qs, u"Ann <ann@example.org>"_qs,
           u"Mon, 12 Feb 2024 10:11:12 +0000"_qs, 1000, at(1707732672), u"ann@example.org"_qs}}},
        // The whole Date value is kept, and read: once cut to 20 characters it sorted as 0.
        {"date_with_weekday_kept_whole",
         with_date("Sun, 13 Sep 2020 12:26:40 +0000"),
         {dated(u"Sun, 13 Sep 2020 12:26:40 +0000"_qs, at(1600000000))}},
        {"date_without_weekday",
         with_date("12 Feb 2024 10:11:12 +0000"),
         {dated(u"12 Feb 2024 10:11:12 +0000"_qs, at(1707732672))}},
        {"date_with_one_digit_day",
         with_date("Mon, 2 Feb 2024 10:11:12 +0000"),
         {dated(u"Mon, 2 Feb 2024 10:11:12 +0000"_qs, at(1706868672))}},
        {"date_not_decoded", with_date("=?utf-8?Q?x?="), {dated(u"=?utf-8?Q?x?="_qs)}},
        {"folded_date_is_unfolded",
         answer("7", "Date: Sun, 13 Sep 2020\r\n 12:26:40 +0000\r\n\r\n"),
         {dated(u"Sun, 13 Sep 2020 12:26:40 +0000"_qs, at(1600000000))}},
        {"missing_fields_are_empty", answer("7", "X-Other: 1\r\n\r\n"), {row("7", {})}},
        {"empty_header_block", answer("7", ""), {row("7", {})}},
        {"two_subjects_the_later_wins",
         answer("7", "Subject: one\r\nSubject: two\r\n\r\n"),
         {row("7", u"two"_qs)}},
        // Unfolding removes the line break only; the white space after it stays.
        {"folded_subject_is_unfolded",
         answer("7", "Subject: =?UTF-8?B?w7xiZXI=?= first\r\n  second line\r\n\r\n"),
         {row("7", u"über first  second line"_qs)}},
        {"encoded_words_across_a_fold_are_joined",
         answer("7", "Subject: =?UTF-8?Q?a?=\r\n\t=?UTF-8?Q?b?=\r\n\r\n"),
         {row("7", u"ab"_qs)}},
        {"folded_from_keeps_its_address",
         answer("7", "From: Very Long Name\n <long@x.org>\nSubject: s\n\n"),
         {{"7", u"s"_qs, u"Very Long Name <long@x.org>"_qs, {}, 1000, {}, u"long@x.org"_qs}}},
        {"continuation_before_any_field_is_ignored",
         answer("7", " stray\r\nSubject: s\r\n\r\n"),
         {row("7")}},
        {"continuation_of_another_field_is_not_taken",
         answer("7", "X-Long: a\r\n Subject: no\r\nSubject: s\r\n\r\n"),
         {row("7")}},
        {"field_names_in_any_case",
         answer("7", "SUBJECT: a\r\nfrom: b\r\nDaTe: c\r\n\r\n"),
         {{"7", u"a"_qs, u"b"_qs, u"c"_qs, 1000, {}, {}}}},
        {"colon_must_follow_the_name",
         answer("7", "Subject : x\r\nFrom:y\r\n\r\n"),
         {{"7", {}, u"y"_qs, {}, 1000, {}, {}}}},
        {"lf_and_cr_line_ends",
         answer("7", "Subject: a\nFrom: b\rDate: c\n\n"),
         {{"7", u"a"_qs, u"b"_qs, u"c"_qs, 1000, {}, {}}}},
         // A header far longer than any screen shows is cut when read, not kept whole.
         {"long_values_cut_when_read",
          answer("7", "Subject: " + QByteArray(100'000, 's') + "\r\nFrom: " +
                          QByteArray(100'000, 'f') + "\r\n\r\n"),
          {{"7", QString(svc::MAX_HEADER_VALUE, u's'), QString(svc::MAX_HEADER_VALUE, u'f'), {},
            1000, {}, {}}}},
        {"header_bytes_not_utf8",
         answer("7", "Subject: caf\xe9\r\n\r\n"),
         {row("7", u"caf"_qs + QChar(QChar::ReplacementCharacter))}},
        {"size_missing_is_zero",
         "* 1 FETCH (UID 7 " + body_item + ' ' + literal("") + ")\r\n",
         {row("7", {}, 0)}},
        {"size_before_uid",
         "* 1 FETCH (RFC822.SIZE 99 UID 7 " + body_item + ' ' + literal("") + ")\r\n",
         {row("7", {}, 99)}},
        {"uid_kept_as_written", answer("007"), {row("007")}},
        {"uid_after_the_literal",
         "* 1 FETCH (RFC822.SIZE 5 " + body_item + ' ' + literal("Subject: s\r\n") + " UID 7)\r\n",
         {}},
        {"no_uid", "* 1 FETCH (RFC822.SIZE 5 " + body_item + ' ' + literal("") + ")\r\n", {}},
        {"header_as_a_quoted_string",
         "* 1 FETCH (UID 7 RFC822.SIZE 5 " + body_item + " \"Subject: s\")\r\n",
         {}},
        // A word that cannot be decoded is shown as it stands; its message stays listed.
        {"broken_base64_subject",
         answer("7", "Subject: =?UTF-8?B?w7x!?=\r\n") + answer("8", "Subject: s\r\n", 2),
         {row("7", u"=?UTF-8?B?w7x!?="_qs), row("8")},
         {"7", "8"}},
        {"broken_base64_from",
         answer("7", "From: =?UTF-8?B?****?= <a@b>\r\n") + answer("8", "Subject: s\r\n", 2),
         {{"7", {}, u"=?UTF-8?B?****?= <a@b>"_qs, {}, 1000, {}, u"a@b"_qs}, row("8")},
         {"7", "8"}},
        // A bad message drops alone; its neighbours are still read.
        {"response_text_not_utf8",
         "* 1 FETCH (UID 7 X-NOTE \xff RFC822.SIZE 5 " + body_item + ' ' + literal("") + ")\r\n" +
             answer("8", "Subject: s\r\n", 2),
         {row("8")},
         {"7", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(Dialogue().fetch(c.asked, c.untagged).script);
        const Retrieval run = retrieve(*session.client, c.asked);
        EXPECT_EQ(run.rows, c.rows);
        EXPECT_EQ(run.progress, (Progress{{c.asked.size(), c.asked.size()}}));
        session.check();
    }
}

TEST(FetchMessagesBySize, KeepsLargeOnesLargestFirstInRetrievalOrderWhenEqual) {
    const auto sized = [](const QByteArray& uid, qint64 size, int seq) {
        return "* " + QByteArray::number(seq) + " FETCH (UID " + uid + " RFC822.SIZE " +
               QByteArray::number(size) + " BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {0}\r\n)\r\n";
    };
    constexpr qint64 MB = 1024 * 1024;
    ScriptedSession session(Dialogue()
                                .fetch({"9", "8", "7", "6", "5", "4"},
                                       sized("9", 6 * MB, 1) + sized("8", 5 * MB, 2) +
                                           sized("7", 9 * MB, 3) + sized("6", 5 * MB - 1, 4) +
                                           sized("5", 6 * MB, 5) + sized("4", MB, 6))
                                .script);
    const svc::SummaryList large =
        svc::fetch_messages_by_size(*session.client, 5 * MB, {"9", "8", "7", "6", "5", "4"});
    EXPECT_EQ(uids_of(large), (QList<QByteArray>{"7", "9", "5", "8"}));
    session.check();
}

// What the two list screens ask for: the page of the folder's matches, newest first.
TEST(FetchRecentMessages, PagingTable) {
    // 4500 matches whose UIDs are not their positions: the page is taken by position.
    const svc::UidList matches = uid_run(10, 4500, 3);
    const QByteArray search = "* SEARCH " + matches.join(' ') + "\r\n";
    const QByteArray examined =
        "* 4500 EXISTS\r\n* OK [UIDVALIDITY 3857529045] UIDs valid\r\n* OK [UIDNEXT 13510]\r\n";
    // The header commands of a page U[start] .. U[end - 1], newest first; each chunk's answer
    // lists its first message.
    const auto page = [&](Dialogue& d, qsizetype start, qsizetype end) {
        const svc::UidList wanted = reversed(matches.mid(start, end - start));
        for (qsizetype at = 0; at < wanted.size(); at += 100) {
            d.fetch(wanted.mid(at, 100), answer(wanted[at]));
        }
        return d;
    };
    const auto opened = [&](const QByteArray& criteria = "ALL") {
        return Dialogue()
            .say("EXAMINE INBOX", "OK [READ-ONLY] done", examined)
            .say("UID SEARCH " + criteria, "OK done", search);
    };
    struct Case {
        const char* name;
        Dialogue dialogue;
        qsizetype offset;
        qsizetype limit;
        QByteArray criteria;
        qsizetype first, last;  // positions of the newest and oldest row; -1: no rows
        qsizetype total;
        quint32 uidvalidity;
    } cases[] = {
        {"newest_2000",
         [&] {
             Dialogue d = opened();
             return page(d, 2500, 4500);
         }(),
         0, 2000, "ALL", 4499, 2599, 4500, 3857529045u},
        {"second_page",
         [&] {
             Dialogue d = opened();
             return page(d, 500, 2500);
         }(),
         2000, 2000, "ALL", 2499, 599, 4500, 3857529045u},
        {"last_page_holds_the_500_oldest",
         [&] {
             Dialogue d = opened("UNSEEN");
             return page(d, 0, 500);
         }(),
         4000, 2000, "UNSEEN", 499, 99, 4500, 3857529045u},
        {"short_limit_short_last_chunk",
         [&] {
             Dialogue d = opened();
             return page(d, 4350, 4500);
         }(),
         0, 150, "ALL", 4499, 4399, 4500, 3857529045u},
        {"offset_at_the_end", opened("SEEN"), 4500, 2000, "SEEN", -1, -1, 4500, 3857529045u},
        {"offset_beyond_the_end", opened(), 6000, 2000, "ALL", -1, -1, 4500, 3857529045u},
        {"nothing_matches",
         Dialogue().say("EXAMINE INBOX").say("UID SEARCH ALL", "OK done", "* SEARCH\r\n"), 0, 2000,
         "ALL", -1, -1, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        Progress progress;
        const svc::MessagePage result =
            svc::fetch_recent_messages(*session.client, u"INBOX"_qs, c.offset, c.limit, c.criteria,
                                       [&](qsizetype done, qsizetype total) {
                                           progress.append({done, total});
                                       });
        EXPECT_EQ(result.total, c.total);
        EXPECT_EQ(result.uidvalidity, c.uidvalidity);
        if (c.first < 0) {
            EXPECT_TRUE(result.messages.isEmpty());
            EXPECT_TRUE(progress.isEmpty());
        } else {
            const qsizetype chunks = (c.first - c.last) / 100 + 1;
            ASSERT_EQ(result.messages.size(), chunks);
            EXPECT_EQ(result.messages.first().uid, matches[c.first]);
            EXPECT_EQ(result.messages.last().uid, matches[c.last]);
            ASSERT_EQ(progress.size(), chunks);
            const qsizetype page_size = std::min(c.limit, c.total - c.offset);
            EXPECT_EQ(progress.last(), std::make_pair(page_size, page_size));
        }
        session.check();
    }
}

// The page after a page shown starts below the last UID that page reached, whatever left the
// folder or came since: the same commands as a page by position, another slice of the answer.
TEST(FetchMessagesAfter, PageAfterTable) {
    // 4500 matches, UIDs 10, 13, 16, ...: a UID between two of them names none.
    const svc::UidList matches = uid_run(10, 4500, 3);
    const auto examined = [](quint32 uidvalidity) {
        return uidvalidity == 0 ? QByteArray("* 4500 EXISTS\r\n")
                                : "* 4500 EXISTS\r\n* OK [UIDVALIDITY " +
                                      QByteArray::number(uidvalidity) + "] UIDs valid\r\n";
    };
    const auto searched = [&](quint32 uidvalidity, const svc::UidList& found) {
        return Dialogue()
            .say("EXAMINE INBOX", "OK [READ-ONLY] done", examined(uidvalidity))
            .say("UID SEARCH UNSEEN", "OK done", "* SEARCH " + found.join(' ') + "\r\n");
    };
    // The header commands of U[start] .. U[end - 1] of found, newest first, chunk by chunk.
    const auto fetched = [](Dialogue d, const svc::UidList& found, qsizetype start, qsizetype end) {
        const svc::UidList wanted = reversed(found.mid(start, end - start));
        for (qsizetype at = 0; at < wanted.size(); at += 100) {
            d.fetch(wanted.mid(at, 100), answer(wanted[at]));
        }
        return d;
    };
    const quint32 last = matches[2500].toUInt();  // the oldest of the newest 2000
    svc::UidList without_last = matches;
    without_last.removeAt(2500);
    svc::UidList with_new = matches;
    with_new << "20000"
             << "20001";
    struct Case {
        const char* name;
        Dialogue dialogue;
        quint32 after;
        qsizetype rows;
        qsizetype offset, total, taken;
        QByteArray last_uid;  // empty: 0
        QString failure;      // empty: none
    } cases[] = {
        {"the_page_after_the_first",
         fetched(searched(77, matches), matches, 500, 2500),
         last,
         20,
         2000,
         4500,
         2000,
         matches[500],
         {}},
        // The message the page ended with has left the folder since: the page is the same.
        {"the_last_shown_has_left",
         fetched(searched(77, without_last), without_last, 500, 2500),
         last,
         20,
         1999,
         4499,
         2000,
         without_last[500],
         {}},
        // Two new messages came since: the page is the same, two places further on.
        {"new_mail_since",
         fetched(searched(77, with_new), with_new, 500, 2500),
         last,
         20,
         2002,
         4502,
         2000,
         matches[500],
         {}},
        {"the_last_page",
         fetched(searched(77, matches), matches, 0, 500),
         matches[500].toUInt(),
         5,
         4000,
         4500,
         500,
         matches[0],
         {}},
        {"below_every_match", searched(77, matches), matches[0].toUInt(), 0, 4500, 4500, 0, {}, {}},
        {"folder_recreated",
         Dialogue().say("EXAMINE INBOX", "OK [READ-ONLY] done", examined(78)),
         last,
         0,
         0,
         0,
         0,
         {},
         svc::UIDVALIDITY_CHANGED + u"INBOX"_qs},
        {"no_uidvalidity",
         Dialogue().say("EXAMINE INBOX", "OK [READ-ONLY] done", examined(0)),
         last,
         0,
         0,
         0,
         0,
         {},
         svc::UIDVALIDITY_UNKNOWN + u"INBOX"_qs},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        svc::MessagePage page;
        QString failure;
        try {
            page = svc::fetch_messages_after(*session.client, u"INBOX"_qs, 77, c.after, 2000,
                                             "UNSEEN");
        } catch (const MailError& error) {
            failure = error.text();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(page.messages.size(), c.rows);
        EXPECT_EQ(page.offset, c.offset);
        EXPECT_EQ(page.total, c.total);
        EXPECT_EQ(page.taken, c.taken);
        EXPECT_EQ(page.last_uid, c.last_uid.toUInt());
        session.check();
    }
}

// A stopped page reaches down only to the last chunk it took in: the page after starts there.
TEST(FetchRecentMessages, AStoppedPageReachesTheLastChunkTakenIn) {
    const svc::UidList matches = uid_run(1, 350);
    const svc::UidList wanted = reversed(matches);
    Dialogue d;
    d.say("EXAMINE INBOX", "OK [READ-ONLY] done", "* OK [UIDVALIDITY 5] ok\r\n")
        .say("UID SEARCH ALL", "OK done", "* SEARCH " + matches.join(' ') + "\r\n");
    for (qsizetype at = 0; at < wanted.size(); at += 100) {
        d.fetch(wanted.mid(at, 100), answer(wanted[at]));
    }
    ScriptedSession session(d.script);
    qsizetype reported = 0;
    const svc::MessagePage page = svc::fetch_recent_messages(
        *session.client, u"INBOX"_qs, 0, 2000, "ALL", [&](qsizetype, qsizetype) { ++reported; },
        [&] { return reported >= 2; });
    EXPECT_EQ(page.messages.size(), 2);
    EXPECT_EQ(page.offset, 0);
    EXPECT_EQ(page.taken, 200);
    EXPECT_EQ(page.last_uid, 151u);
    session.check();
}

// The page says how many of its UIDs gave no headers, so the screen can tell the user; the
// chunks a stop spared were never asked for and are not counted.
TEST(FetchRecentMessages, MissingHeadersTable) {
    const svc::UidList matches = uid_run(1, 150);
    const svc::UidList first = reversed(uid_run(51, 100)), second = reversed(uid_run(1, 50));
    const auto answers = [](const svc::UidList& uids) {
        QByteArray bytes;
        for (const QByteArray& uid : uids) bytes += answer(uid);
        return bytes;
    };
    const auto opened = [&] {
        return Dialogue()
            .say("EXAMINE INBOX")
            .say("UID SEARCH ALL", "OK done", "* SEARCH " + matches.join(' ') + "\r\n");
    };
    struct Case {
        const char* name;
        Dialogue dialogue;
        int stop_after;
        qsizetype rows;
        qsizetype missing;
    } cases[] = {
        {"all_came", opened().fetch(first, answers(first)).fetch(second, answers(second)), -1, 150,
         0},
        {"refused_chunk_with_two_messages",
         opened()
             .fetch(first, answers(first.mid(0, 2)), "NO Some messages could not be FETCHed")
             .fetch(second, answers(second)),
         -1, 52, 98},
        {"one_message_left_out_of_a_completed_chunk",
         opened().fetch(first, answers(first.mid(1))).fetch(second, answers(second)), -1, 149, 1},
        {"rejected_chunk", opened().fetch(first, {}, "BAD what").fetch(second, answers(second)), -1,
         50, 100},
        {"stop_after_a_refused_chunk",
         opened()
             .fetch(first, answers(first.mid(0, 1)), "NO Some messages could not be FETCHed")
             .fetch(second, answers(second)),
         1, 1, 99},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        qsizetype reported = 0;
        const svc::MessagePage page = svc::fetch_recent_messages(
            *session.client, u"INBOX"_qs, 0, 2000, "ALL", [&](qsizetype, qsizetype) { ++reported; },
            [&] { return c.stop_after >= 0 && reported >= c.stop_after; });
        EXPECT_EQ(page.messages.size(), c.rows);
        EXPECT_EQ(page.missing, c.missing);
        EXPECT_EQ(page.total, 150);
        session.check();
    }
}

TEST(FetchRecentMessages, FailuresTable) {
    struct Case {
        const char* name;
        Dialogue dialogue;
        QString failure;
    } cases[] = {
        {"folder_cannot_be_examined",
         Dialogue().say("EXAMINE \"[Gmail]/No Such\"", "NO [NONEXISTENT] Unknown Mailbox"),
         u"Klasör açılamadı: \"[Gmail]/No Such\" ([NONEXISTENT] Unknown Mailbox)"_qs},
        // A refused search is not an empty folder.
        {"search_refused",
         Dialogue()
             .say("EXAMINE \"[Gmail]/No Such\"")
             .say("UID SEARCH ALL", "NO [THROTTLED] slow down"),
         u"The server refused the search: [THROTTLED] slow down"_qs},
        {"search_rejected",
         Dialogue().say("EXAMINE \"[Gmail]/No Such\"").say("UID SEARCH ALL", "BAD parse error"),
         u"The server rejected the command: parse error"_qs},
        {"connection_breaks_in_the_second_chunk",
         Dialogue()
             .say("EXAMINE \"[Gmail]/No Such\"")
             .say("UID SEARCH ALL", "OK done", "* SEARCH " + uid_run(1, 150).join(' ') + "\r\n")
             .fetch(reversed(uid_run(51, 100)), answer("150"))
             .fetch_and_close(reversed(uid_run(1, 50))),
         u"The server closed the connection."_qs},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        try {
            svc::fetch_recent_messages(*session.client, u"\"[Gmail]/No Such\""_qs);
            ADD_FAILURE() << "no failure";
        } catch (const MailError& error) {
            EXPECT_EQ(error.text(), c.failure);
        }
        session.check();
    }
}

TEST(Uidvalidity, ReadFromTheSelectAnswerTable) {
    struct Case {
        const char* name;
        QByteArray untagged;
        quint32 uidvalidity;
    } cases[] = {
        {"among_other_answers",
         "* FLAGS (\\Seen)\r\n* 172 EXISTS\r\n* OK [UNSEEN 12] first\r\n"
         "* OK [UIDVALIDITY 5] UIDs valid\r\n* OK [UIDNEXT 4392] next\r\n",
         5},
        {"largest_32_bit", "* OK [UIDVALIDITY 4294967295] ok\r\n", 4294967295u},
        {"absent", "* 3 EXISTS\r\n", 0},
        {"zero_is_not_one", "* OK [UIDVALIDITY 0] ok\r\n", 0},
        {"beyond_32_bits", "* OK [UIDVALIDITY 4294967296] ok\r\n", 0},
        {"not_a_number", "* OK [UIDVALIDITY 12a] ok\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(
            Dialogue().say("SELECT INBOX", "OK [READ-WRITE] done", c.untagged).script);
        EXPECT_EQ(svc::_select_uidvalidity(*session.client, u"INBOX"_qs), c.uidvalidity);
        session.check();
    }
}

// A change of UIDs read from a list checks on its own SELECT that they still mean what they did:
// no separate EXAMINE comes first, and on a mismatch nothing follows the SELECT.
TEST(Uidvalidity, ListedChangesCheckTheirOwnSelect) {
    const QString changed =
        u"Klasör listelendikten sonra yeniden oluşturuldu; listedeki satırlar artık başka maillere "
        u"karşılık gelebilir. Lütfen listeyi yeniden getirin: [Gmail]/Spam"_qs;
    const QString unknown =
        u"Klasörün listelendiğinden beri değişmediği doğrulanamadı. Lütfen listeyi yeniden "
        u"getirin: [Gmail]/Spam"_qs;
    using Change = std::function<void(svc::Session&, std::optional<quint32>)>;
    const QString spam = u"[Gmail]/Spam"_qs;
    const struct {
        const char* name;
        Change change;
        QByteArray after_select;  // what the change sends once the SELECT passed
    } changes[] = {
        {"move",
         [&](svc::Session& s, std::optional<quint32> listed) {
             svc::move_to_trash(s, spam, {"5"}, {}, {}, listed);
         },
         "UID COPY 5 [Gmail]/Trash"},
        {"mark_as_read",
         [&](svc::Session& s, std::optional<quint32> listed) {
             svc::mark_as_read(s, spam, {"5"}, {}, {}, listed);
         },
         "UID STORE 5 +FLAGS (\\Seen)"},
    };
    const struct {
        const char* name;
        QByteArray untagged;
        std::optional<quint32> listed;
        QString failure;
    } cases[] = {
        {"unchanged", "* OK [UIDVALIDITY 77] ok\r\n", 77, {}},
        {"folder_recreated", "* OK [UIDVALIDITY 78] ok\r\n", 77, changed},
        {"none_reported", "* 3 EXISTS\r\n", 77, unknown},
        {"none_reported_nor_listed", "", 0, unknown},
        {"found_by_a_search_of_this_session", "", std::nullopt, {}},
    };
    svc::_TRASH.set(u"[Gmail]/Trash"_qs);
    for (const auto& change : changes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(change.name) + " " + c.name);
            Dialogue dialogue;
            if (QByteArrayView(change.name) == "move") dialogue.say("NOOP");
            dialogue.say("SELECT [Gmail]/Spam", "OK [READ-WRITE] done", c.untagged);
            if (c.failure.isEmpty()) dialogue.say(change.after_select, "NO stop here");
            ScriptedSession session(dialogue.script);
            QString failure;
            try {
                change.change(*session.client, c.listed);
            } catch (const MailError& error) {
                failure = error.text();
                if (!c.failure.isEmpty()) {
                    EXPECT_EQ(error.key(), c.failure == changed ? u"uidvalidity_changed"_qs
                                                                : u"uidvalidity_unknown"_qs);
                    EXPECT_EQ(error.detail(), spam);
                }
            }
            EXPECT_EQ(failure, c.failure);
            session.check();
        }
    }
}

}  // namespace
