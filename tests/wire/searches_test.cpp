/*
 * Checks how typed dates and search texts become IMAP search commands, and how the UIDs are read
 * back out of the answers. The first two tables call the conversion helpers alone. The tests after
 * them run whole searches against a scripted server: the folder is opened with SELECT or EXAMINE,
 * then one UID SEARCH goes out, each client line with its tag, starting at A1 in a new session.
 * The last test needs no session, as it hands a reply built by hand straight to the number reader.
 * Expected failures are compared by their text, which one shared helper takes from the MailError.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

// Turns a thrown MailError into its text, so that a table row can hold a failure as plain data. An
// exception of another type is not caught here and fails the test by itself.
QString failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const MailError& error) {
        return error.text();
    }
    // A visible marker instead of an empty string: a run that wrongly succeeds then differs from
    // each failure text a row expects, and the test output shows why.
    return QStringLiteral("(no failure)");
}

// The rows pin the order of the checks. The month's range comes before the length of the parts:
// 01.99999999999999999999.2023 is reported as a bad month, while 001.012.02023, whose month is 12,
// fails on the format. The day's range comes last. Blanks around the date are ignored, but the
// failure quotes the input untrimmed, hence the two spaces after the colon for " 01.01 ". Month
// names are the English ones IMAP requires, although the failures are in Turkish.
TEST(ToImapDate, Table) {
    struct Case {
        QString input;
        QString expected;  // the date, or the failure's text
    } cases[] = {
        {u"01.02.2023"_qs, u"01-Feb-2023"_qs},
        {u"31.12.2023"_qs, u"31-Dec-2023"_qs},
        {u"  05.07.2024 \t"_qs, u"05-Jul-2024"_qs},
        {u"29.02.2024"_qs, u"29-Feb-2024"_qs},
        {u"29.02.2000"_qs, u"29-Feb-2000"_qs},
        {u"01.01.0001"_qs, u"01-Jan-0001"_qs},
        // Only DD.MM.YYYY: a short year would be read as one of the first century.
        {u"1.1.24"_qs, u"Geçersiz tarih biçimi: 1.1.24 (GG.AA.YYYY olmalı)"_qs},
        {u"7.3.23"_qs, u"Geçersiz tarih biçimi: 7.3.23 (GG.AA.YYYY olmalı)"_qs},
        {u"1.2.2023"_qs, u"Geçersiz tarih biçimi: 1.2.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.2.2023"_qs, u"Geçersiz tarih biçimi: 01.2.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.02.23"_qs, u"Geçersiz tarih biçimi: 01.02.23 (GG.AA.YYYY olmalı)"_qs},
        {u"001.012.02023"_qs, u"Geçersiz tarih biçimi: 001.012.02023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.01.0000"_qs, u"Geçersiz tarih biçimi: 01.01.0000 (GG.AA.YYYY olmalı)"_qs},
        // A day the month does not have.
        {u"31.02.2024"_qs, u"Geçersiz gün: 31"_qs},
        {u"29.02.2023"_qs, u"Geçersiz gün: 29"_qs},
        {u"29.02.1900"_qs, u"Geçersiz gün: 29"_qs},
        {u"31.04.2024"_qs, u"Geçersiz gün: 31"_qs},
        {u"00.01.2023"_qs, u"Geçersiz gün: 00"_qs},
        {u"45.02.2023"_qs, u"Geçersiz gün: 45"_qs},
        {u"2023-01-01"_qs, u"Geçersiz tarih biçimi: 2023-01-01 (GG.AA.YYYY olmalı)"_qs},
        {u"01.01"_qs, u"Geçersiz tarih biçimi: 01.01 (GG.AA.YYYY olmalı)"_qs},
        {u"01.01.2023.5"_qs, u"Geçersiz tarih biçimi: 01.01.2023.5 (GG.AA.YYYY olmalı)"_qs},
        {u" 01.01 "_qs, u"Geçersiz tarih biçimi:  01.01  (GG.AA.YYYY olmalı)"_qs},
        {u"aa.01.2023"_qs, u"Geçersiz tarih biçimi: aa.01.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.1a.2023"_qs, u"Geçersiz tarih biçimi: 01.1a.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.01.20x3"_qs, u"Geçersiz tarih biçimi: 01.01.20x3 (GG.AA.YYYY olmalı)"_qs},
        {u"01..2023"_qs, u"Geçersiz tarih biçimi: 01..2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01. 01.2023"_qs, u"Geçersiz tarih biçimi: 01. 01.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.٠١.2023"_qs, u"Geçersiz tarih biçimi: 01.٠١.2023 (GG.AA.YYYY olmalı)"_qs},
        {u"01.13.2023"_qs, u"Geçersiz ay: 13"_qs},
        {u"01.00.2023"_qs, u"Geçersiz ay: 00"_qs},
        {u"01.99999999999999999999.2023"_qs, u"Geçersiz ay: 99999999999999999999"_qs},
        // The month is checked before the day.
        {u"xx.13.2023"_qs, u"Geçersiz ay: 13"_qs},
    };
    for (const Case& c : cases) {
        QString got;
        const QString failure = failure_of([&] { got = svc::_to_imap_date(c.input); });
        // A throw leaves got empty, so the failure's text is compared; otherwise the date is. An
        // empty result without a throw would compare "(no failure)", which no row expects, and so
        // fails too.
        EXPECT_EQ(got.isEmpty() ? failure : got, c.expected) << c.input.toStdString();
        // The yes-or-no check must agree with the conversion on each row: true for 29.02.2024,
        // which converts, and false for 29.02.2023, which throws.
        EXPECT_EQ(svc::is_typed_date(c.input), !got.isEmpty()) << c.input.toStdString();
    }
}

// Quotes and backslashes each get a backslash before them, and the whole is put in quotes: say
// "hi" goes out as "say \"hi\"". Line breaks have to be refused, since an IMAP quoted string
// cannot hold CR or LF and the command would end there.
TEST(QuoteSearchString, Table) {
    const QString refused =
        u"Geçersiz arama metni: yalnızca ASCII karakterler kullanılabilir, satır sonu olamaz."_qs;
    struct Case {
        QString input;
        // Empty can stand for a refusal because even an empty input gives two bytes, the pair of
        // quotes.
        QByteArray quoted;  // empty when refused
    } cases[] = {
        {u"news@example.com"_qs, "\"news@example.com\""},
        {u"say \"hi\""_qs, "\"say \\\"hi\\\"\""},
        {u"back\\slash"_qs, "\"back\\\\slash\""},
        {u""_qs, "\"\""},
        {u"café@example.com"_qs, {}},
        {u"a\r\nb"_qs, {}},
        {u"a\nb"_qs, {}},
        {u"a\rb"_qs, {}},
    };
    for (const Case& c : cases) {
        QByteArray got;
        const QString failure = failure_of([&] { got = svc::_quote_search_string(c.input); });
        if (c.quoted.isEmpty()) {
            EXPECT_EQ(failure, refused) << c.input.toStdString();
        } else {
            EXPECT_EQ(got, c.quoted) << c.input.toStdString();
        }
    }
}

// The rows with a bad date still script the SELECT: the dates are converted only after the folder
// is opened, the start before the end. With "x" and 01.13.2023 both bad, the failure is therefore
// the one about "x".
TEST(DateRangeSearch, SearchTextTable) {
    struct Case {
        const char* name;
        QString since;
        // IMAP's BEFORE leaves out the day it names, while SINCE includes its own. The typed end
        // goes out unchanged, so 31.12.2023 finds messages up to 30 December.
        QString before;
        QByteArray search;  // empty: the search must not be sent
        QString failure;
    } cases[] = {
        {"start_only", u"01.01.2023"_qs, {}, "SINCE 01-Jan-2023", {}},
        {"end_only", {}, u"31.12.2023"_qs, "BEFORE 31-Dec-2023", {}},
        {"both", u"01.01.2023"_qs, u"31.12.2023"_qs, "SINCE 01-Jan-2023 BEFORE 31-Dec-2023", {}},
        {"neither", {}, {}, "ALL", {}},
        {"bad_end_after_select", u"01.01.2023"_qs, u"01.13.2023"_qs, {}, u"Geçersiz ay: 13"_qs},
        {"both_bad_start_reported",
         u"x"_qs,
         u"01.13.2023"_qs,
         {},
         u"Geçersiz tarih biçimi: x (GG.AA.YYYY olmalı)"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.client("A1 SELECT [Gmail]/Spam\r\n").server("A1 OK\r\n");
        // A row without a search gets no second step, so the script has no place for a UID SEARCH
        // after the bad date.
        if (!c.search.isEmpty()) {
            script.client("A2 UID SEARCH " + c.search + "\r\n")
                .server("* SEARCH 4 8 15\r\nA2 OK\r\n");
        }
        ScriptedSession session(script);
        // A list rather than a number, so that a second call of the callback would show as a
        // second entry.
        QList<qsizetype> found;
        svc::UidList uids;
        const QString failure = failure_of([&] {
            uids = svc::fetch_uids_by_date_range(*session.client, u"[Gmail]/Spam"_qs, c.since,
                                                 c.before, [&](qsizetype n) { found.append(n); });
        });
        if (c.search.isEmpty()) {
            EXPECT_EQ(failure, c.failure);
        } else {
            EXPECT_EQ(uids, (svc::UidList{"4", "8", "15"}));
            // One call with the number of UIDs found: 4, 8 and 15 make 3.
            EXPECT_EQ(found, QList<qsizetype>{3});
        }
        session.check();
    }
}

TEST(FetchUids, NothingFoundCallsNoCallbackAndLongAnswersKeepOrder) {
    // Both calls name the same folder, yet each selects it again, so the second search is A4 and
    // not A3. The quotes around the name are part of what the caller passes in; the Spam folder
    // above is passed, and sent, without them.
    ScriptedSession session(Script()
                                .client("A1 SELECT \"[Gmail]/All Mail\"\r\n")
                                .server("A1 OK\r\n")
                                .client("A2 UID SEARCH FROM \"a@b.c\"\r\n")
                                .server("* SEARCH\r\nA2 OK\r\n")
                                .client("A3 SELECT \"[Gmail]/All Mail\"\r\n")
                                .server("A3 OK\r\n")
                                .client("A4 UID SEARCH ALL\r\n")
                                .server("* SEARCH 10 2 33 (MODSEQ 5)\r\nA4 OK\r\n"));
    // Shared by both searches: it must stay 0 after the empty one and be 1 after the other, which
    // shows that the callback gets one call for a whole answer and not one for each UID.
    int calls = 0;
    const auto count = [&](qsizetype) { ++calls; };
    EXPECT_TRUE(svc::fetch_uids(*session.client, u"\"[Gmail]/All Mail\""_qs,
                                "FROM " + svc::_quote_search_string(u"a@b.c"_qs), count)
                    .isEmpty());
    EXPECT_EQ(calls, 0);
    // The order is the server's, 10 before 2, not sorted. The trailing (MODSEQ 5) adds no UID.
    EXPECT_EQ(svc::fetch_uids(*session.client, u"\"[Gmail]/All Mail\""_qs, "ALL", count),
              (svc::UidList{"10", "2", "33"}));
    EXPECT_EQ(calls, 1);
    session.check();
}

// Every search reads only SEARCH responses, whatever unsolicited news of the folder comes with
// them, and a refused search fails with the server's text instead of finding nothing.
TEST(SearchReaders, TakeOnlyTheirOwnRepliesAndFailWhenRefused) {
    // Each of these lines carries a number that a careless reader could take for a UID. The 15 of
    // the FETCH is a message sequence number, although the search also finds a UID 15.
    const QByteArray news =
        "* 4312 EXISTS\r\n* 1 RECENT\r\n* 3 EXPUNGE\r\n* 15 FETCH (FLAGS (\\Seen))\r\n";
    // The failure quotes what follows the NO, the bracketed code included.
    const QByteArray refused = "NO [UNAVAILABLE] Temporary System Error";
    struct Case {
        const char* name;
        std::function<svc::UidList(svc::Session&)> run;
        QByteArray select;  // the selection the reader makes before its search
        QByteArray search;
    } cases[] = {
        {"fetch_uids", [](svc::Session& s) { return svc::fetch_uids(s, u"INBOX"_qs, "UNSEEN"); },
         "SELECT INBOX", "UNSEEN"},
        {"fetch_uids_by_date_range",
         [](svc::Session& s) {
             return svc::fetch_uids_by_date_range(s, u"INBOX"_qs, u"01.01.2023"_qs, {});
         },
         "SELECT INBOX", "SINCE 01-Jan-2023"},
        // The read filter keeps, of the given UIDs, those the search found.
        {"keep_matching",
         [](svc::Session& s) {
             // 3 and 16 are in the given list and also in the news, as 3 EXPUNGE and 16 EXISTS. A
             // filter that took numbers from those lines would keep them; only 4, 8 and 15 are in
             // the SEARCH line.
             return svc::keep_matching(s, u"INBOX"_qs, {"3", "4", "8", "15", "16"}, "UNSEEN");
         },
         "EXAMINE INBOX", "UNSEEN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool refuse : {false, true}) {
            Script script;
            script.client("A1 " + c.select + "\r\n").server(news + "A1 OK\r\n");
            // In the accepted case news comes both before and after the SEARCH line, so neither
            // the first nor the last untagged line can simply be taken as the result.
            script.client("A2 UID SEARCH " + c.search + "\r\n")
                .server(refuse ? news + "A2 " + refused + "\r\n"
                               : news + "* SEARCH 4 8 15\r\n* 16 EXISTS\r\nA2 OK\r\n");
            ScriptedSession session(script);
            svc::UidList uids;
            const QString failure = failure_of([&] { uids = c.run(*session.client); });
            if (refuse) {
                EXPECT_EQ(failure,
                          u"The server refused the search: [UNAVAILABLE] Temporary "
                          u"System Error"_qs);
            } else {
                // The failure needs no check of its own here: a throw would leave uids empty and
                // this comparison would fail.
                EXPECT_EQ(uids, (svc::UidList{"4", "8", "15"}));
            }
            session.check();
        }
    }
}

// A search of a folder hands on the UIDVALIDITY its SELECT reported, for the change of what it
// found; the commands are those of fetch_uids. The read filter's EXAMINE must report the same
// one: under another the UIDs name other messages, and nothing more is sent.
TEST(FolderSearch, CarriesTheUidvalidityOfItsSelect) {
    const QByteArray valid = "* OK [UIDVALIDITY 7] UIDs valid\r\n";
    struct Case {
        const char* name;
        Script script;
        std::function<svc::FolderSearch(svc::Session&)> run;
        // A uidvalidity of 0 means that the server reported none; IMAP itself never uses 0 as a
        // value.
        svc::FolderSearch found;
        QString failure;  // empty: none
    } cases[] = {
        {"search_folder",
         Script()
             .client("A1 SELECT INBOX\r\n")
             .server(valid + "A1 OK\r\n")
             .client("A2 UID SEARCH UNSEEN\r\n")
             .server("* SEARCH 4 8\r\nA2 OK\r\n"),
         [](svc::Session& s) { return svc::search_folder(s, u"INBOX"_qs, "UNSEEN"); },
         {{"4", "8"}, 7},
         {}},
        {"no_uidvalidity_reported",
         Script()
             .client("A1 SELECT INBOX\r\n")
             .server("A1 OK\r\n")
             .client("A2 UID SEARCH ALL\r\n")
             .server("* SEARCH 4\r\nA2 OK\r\n"),
         [](svc::Session& s) { return svc::search_folder(s, u"INBOX"_qs); },
         {{"4"}, 0},
         {}},
        {"search_date_range",
         Script()
             .client("A1 SELECT INBOX\r\n")
             .server(valid + "A1 OK\r\n")
             .client("A2 UID SEARCH SINCE 01-Jan-2023\r\n")
             .server("* SEARCH 4 8 15\r\nA2 OK\r\n"),
         [](svc::Session& s) {
             return svc::search_date_range(s, u"INBOX"_qs, u"01.01.2023"_qs, {});
         },
         {{"4", "8", "15"}, 7},
         {}},
        {"keep_matching_same_folder",
         Script()
             .client("A1 EXAMINE INBOX\r\n")
             .server(valid + "A1 OK\r\n")
             .client("A2 UID SEARCH UNSEEN\r\n")
             .server("* SEARCH 8 16\r\nA2 OK\r\n"),
         [](svc::Session& s) {
             // The UIDs were found under 7 and the EXAMINE reports 7 again, so they still name the
             // same messages. Of 4, 8 and 15 the search confirms 8 alone; its 16 was not given and
             // is not added.
             return svc::keep_matching(s, u"INBOX"_qs, svc::FolderSearch{{"4", "8", "15"}, 7},
                                       "UNSEEN");
         },
         {{"8"}, 7},
         {}},
        {"keep_matching_folder_made_anew",
         Script()
             .client("A1 EXAMINE INBOX\r\n")
             .server("* OK [UIDVALIDITY 8] UIDs valid\r\nA1 OK\r\n"),
         [](svc::Session& s) {
             // The EXAMINE reports 8 where the UIDs belong to 7, so the script ends there, with no
             // step for a search.
             return svc::keep_matching(s, u"INBOX"_qs, svc::FolderSearch{{"4", "8", "15"}, 7},
                                       "UNSEEN");
         },
         {},
         svc::UIDVALIDITY_CHANGED + u"INBOX"_qs},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.script);
        svc::FolderSearch found;
        const QString failure = failure_of([&] { found = c.run(*session.client); });
        EXPECT_EQ(failure, c.failure.isEmpty() ? u"(no failure)"_qs : c.failure);
        // In the row that fails, found keeps its default value, which equals the empty result in
        // the table.
        EXPECT_EQ(found, c.found);
        // listed() gives the value as an optional, so that an unreported 0 becomes nullopt and
        // cannot be mistaken for a real UIDVALIDITY.
        EXPECT_EQ(found.listed(),
                  c.found.uidvalidity ? std::optional<quint32>(c.found.uidvalidity) : std::nullopt);
        session.check();
    }
}

// However the server writes its answer, the UIDs handed on are bounded by count, not by the
// bytes it sends: one UID more than the cap ends the search with a failure.
TEST(SearchNumbers, WordsTableAndCountCap) {
    struct Case {
        const char* name;
        QByteArray untagged;
        std::vector<quint32> uids;
    } cases[] = {
        {"plain", "SEARCH 10 2 33", {10, 2, 33}},
        {"blank_runs_and_modseq", "SEARCH  7   9 (MODSEQ 5)", {7, 9}},
        {"largest_uid_and_one_beyond",
         "SEARCH 4294967295 4294967296 99999999999999999999 1",
         {4294967295u, 1}},
        {"not_digits", "SEARCH 1a 2 -3 +4", {2}},
        {"nothing_found", "SEARCH", {}},
        {"other_kind", "SEARCHED 1 2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply;
        // A single untagged response, given as its text without the leading "* ".
        reply.untagged.append({{c.untagged, std::nullopt}});
        EXPECT_EQ(svc::search_numbers(reply), c.uids);
    }
    QByteArray at_cap = "SEARCH";
    // The same UID over and over is enough, because repeats are counted and not merged. It also
    // keeps the text short, at two bytes for each UID.
    for (qsizetype i = 0; i < svc::MAX_SEARCH_UIDS; ++i) at_cap += " 1";
    Reply reply;
    reply.untagged.append({{at_cap, std::nullopt}});
    EXPECT_EQ(svc::search_numbers(reply).size(), static_cast<std::size_t>(svc::MAX_SEARCH_UIDS));
    // Grows the same reply by one UID, from exactly the cap, which is still accepted, to one past
    // it, which must throw.
    reply.untagged.first().first().text += " 1";
    EXPECT_EQ(failure_of([&] { svc::search_numbers(reply); }),
              u"The server found more than 2000000 messages; search a smaller part of the "
              u"mailbox."_qs);
}

}  // namespace
