/*
 * Plays scripted IMAP exchanges against the search, preview and archive or label code and compares
 * both the traffic and the results. Each test builds a script of expected client lines with canned
 * server answers, gives it to a session, sets the capabilities by hand, calls the code and ends
 * with the session's check. The capability list decides which commands a script must expect, so
 * the same request appears in a Gmail form and a plain IMAP form. The archive folder is
 * process-wide state, which the tests that depend on it set themselves.
 */
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <optional>

#include "jobs/cleanings.h"
#include "mail/imap_service.h"
#include "support/dialogue.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

const QList<QByteArray> GMAIL = {"IMAP4REV1", "X-GM-EXT-1", "UIDPLUS"};
const QList<QByteArray> OTHER = {"IMAP4REV1", "UIDPLUS"};
// A fixed day is passed in as today, so no result can depend on the clock of the machine running
// the tests.
const QDate kToday(2024, 3, 31);

struct Failure {
    QString key;
    QString detail;
};

// An empty script goes with a query that must fail before anything is sent. When failure is set,
// found is not compared, because the search is expected to throw.
struct SearchCase {
    const char* name;
    QList<QByteArray> capabilities;
    QString query;
    Script script;
    svc::UidList found;
    std::optional<Failure> failure;
};

// SELECT takes tag A1, so the steps passed in must start at A2. The UIDVALIDITY of 7 sent here is
// the value the table test expects back with the found UIDs.
Script selected(const QByteArray& folder, Script script = {}) {
    Script s;
    s.client("A1 SELECT " + folder + "\r\n").server("* OK [UIDVALIDITY 7] x\r\nA1 OK done\r\n");
    s.steps += script.steps;
    return s;
}

Script searched(const QByteArray& folder, const QByteArray& search, const QByteArray& answer) {
    Script s;
    s.client("A2 UID SEARCH " + search + "\r\n").server(answer);
    return selected(folder, s);
}

// On a server with Gmail's extensions the words go as typed in one X-GM-RAW argument, quoted or
// as a literal; elsewhere as their translation, or nowhere when they cannot be translated.
TEST(QuerySearch, Table) {
    // The quotes belong to the value because the folder name contains a space; the same bytes
    // serve in the expected SELECT and as the folder argument.
    const QByteArray all_mail = "\"[Gmail]/All Mail\"";
    // The literal's length counts UTF-8 bytes, not characters: "from:Łukasz" has 11 characters but
    // Ł takes two bytes, hence {12}. The client must wait for the "+" line before it sends them.
    Script literal_raw;
    literal_raw.client("A2 UID SEARCH CHARSET UTF-8 X-GM-RAW {12}\r\n")
        .server("+ go ahead\r\n")
        .client("from:Łukasz\r\n")
        .server("* SEARCH 9\r\nA2 OK done\r\n");
    // Six letters make {10} because four of them take two bytes each. The rest of the command
    // follows the literal directly, and IMAP's OR comes before its two operands, so the
    // parentheses are needed to make FROM and UNSEEN one operand.
    Script literal_translated;
    literal_translated.client("A2 UID SEARCH CHARSET UTF-8 OR SUBJECT {10}\r\n")
        .server("+ go ahead\r\n")
        .client("Zażółć (FROM \"a\" UNSEEN)\r\n")
        .server("* SEARCH 4 5\r\nA2 OK done\r\n");
    // The rows pair both servers with successes and failures. In the translated row, -is:read
    // becomes NOT SEEN and larger:1M becomes 1024 * 1024 = 1048576. A bare "* SEARCH" is a
    // successful search with no matches, unlike the NO answer, whose text must reach the error's
    // detail without the tag and the NO.
    SearchCase cases[] = {
        {"gmail_words_as_typed", GMAIL, u"older_than:1y category:promotions -is:starred"_qs,
         searched(all_mail, "X-GM-RAW \"older_than:1y category:promotions -is:starred\"",
                  "* SEARCH 3 7\r\nA2 OK done\r\n"),
         {"3", "7"}, {}},
        {"gmail_quotes_and_backslashes_escaped", GMAIL, u"subject:\"hi\" c\\d"_qs,
         searched(all_mail, "X-GM-RAW \"subject:\\\"hi\\\" c\\\\d\"",
                  "* SEARCH\r\nA2 OK done\r\n"),
         {}, {}},
        {"gmail_non_ascii_as_a_literal", GMAIL, u"from:Łukasz"_qs,
         selected(all_mail, literal_raw), {"9"}, {}},
        {"gmail_refusal_shows_the_servers_words", GMAIL, u"larger:lots"_qs,
         searched(all_mail, "X-GM-RAW \"larger:lots\"", "A2 NO [CANNOT] Invalid search\r\n"),
         {}, Failure{u"search_refused"_qs, u"[CANNOT] Invalid search"_qs}},
        {"translated_elsewhere", OTHER, u"from:shop -is:read larger:1M"_qs,
         searched(all_mail, "FROM \"shop\" NOT SEEN LARGER 1048576",
                  "* SEARCH 2\r\nA2 OK done\r\n"),
         {"2"}, {}},
        {"translated_with_a_literal_and_a_group", OTHER,
         u"subject:Zażółć OR (from:a is:unread)"_qs, selected(all_mail, literal_translated),
         {"4", "5"}, {}},
        {"untranslatable_operator_sends_nothing", OTHER, u"from:a category:promotions"_qs, {}, {},
         Failure{u"query_operator"_qs, u"category:"_qs}},
        {"empty_search_sends_nothing", GMAIL, u"  "_qs, {}, {}, Failure{u"query_empty"_qs, {}}},
    };
    for (SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.script);
        session.client->set_capabilities(c.capabilities);
        try {
            const svc::FolderSearch found =
                svc::search_query(*session.client, QString::fromLatin1(all_mail), c.query, kToday);
            EXPECT_FALSE(c.failure);
            EXPECT_EQ(found.uids, c.found);
            EXPECT_EQ(found.uidvalidity, 7u);
        } catch (const MailError& error) {
            // This must be an ASSERT: it leaves the test before the lines below dereference an
            // empty optional.
            ASSERT_TRUE(c.failure) << error.text().toStdString();
            EXPECT_EQ(error.key(), c.failure->key);
            EXPECT_EQ(error.detail(), c.failure->detail);
        }
        session.check();
    }
}

QByteArray header_answer(int seq, int uid, int size, const QByteArray& subject) {
    const QByteArray block = "From: Shop <news@shop.example>\r\nSubject: " + subject +
                             "\r\nDate: Mon, 4 Mar 2024 10:00:00 +0000\r\n\r\n";
    // The number in braces must equal the block's byte count, including the blank line that ends
    // the headers; the closing parenthesis comes after those bytes and is not counted.
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) +
           " RFC822.SIZE " + QByteArray::number(size) + " BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {" +
           QByteArray::number(block.size()) + "}\r\n" + block + ")\r\n";
}

// The preview reads the newest rows' headers and every other match's size in one flight of
// fetches, after the read-only selection and the search; a size that comes with another
// fetch's answer still counts.
TEST(QueryPreview, RowsAndSizesInOneFlight) {
    const QByteArray rows = "(RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";
    Script script;
    // UIDs 11 and 6 are the newest two of four matches, so they get headers, and 4 and 5 only
    // sizes. A3 and A4 form one client step, ahead of either answer. The size of UID 4 arrives
    // before A3 completes, and UID 5 is reported twice.
    script.client("A1 EXAMINE INBOX\r\n")
        .server("* OK [UIDVALIDITY 9] x\r\nA1 OK [READ-ONLY] done\r\n")
        .client("A2 UID SEARCH FROM \"shop\"\r\n")
        .server("* SEARCH 4 5 6 11\r\nA2 OK done\r\n")
        .client("A3 UID FETCH 11,6 " + rows + "\r\nA4 UID FETCH 4,5 (RFC822.SIZE)\r\n")
        .server(header_answer(4, 11, 2000, "Newest") + "* 1 FETCH (UID 4 RFC822.SIZE 300)\r\n" +
                header_answer(3, 6, 1000, "Older") + "A3 OK done\r\n")
        .server("* 2 FETCH (UID 5 RFC822.SIZE 500)\r\n* 2 FETCH (UID 5 RFC822.SIZE 999)\r\n"
                "A4 OK done\r\n");
    ScriptedSession session(script);
    session.client->set_capabilities(OTHER);
    QList<std::pair<qsizetype, qsizetype>> progress;
    const svc::QueryPreview preview = svc::preview_query(
        *session.client, u"INBOX"_qs, u"from:shop"_qs, kToday, 2,
        [&](qsizetype done, qsizetype total) { progress.append({done, total}); });
    EXPECT_EQ(preview.search.uids, (svc::UidList{"4", "5", "6", "11"}));
    EXPECT_EQ(preview.search.uidvalidity, 9u);
    ASSERT_EQ(preview.newest.size(), 2);
    EXPECT_EQ(preview.newest[0].uid, "11");
    EXPECT_EQ(preview.newest[0].subject, u"Newest"_qs);
    EXPECT_EQ(preview.newest[1].uid, "6");
    // UID 5 keeps its first size, 500, and the later 999 is ignored.
    EXPECT_EQ(preview.sizes, (QHash<QByteArray, qint64>{{"4", 300}, {"5", 500}, {"6", 1000}, {"11", 2000}}));
    // Progress follows finished fetches, not sizes received: the first report says 2 of 4 although
    // three sizes have arrived by then.
    EXPECT_EQ(progress, (QList<std::pair<qsizetype, qsizetype>>{{2, 4}, {4, 4}}));
    session.check();
}

// The three listed messages are split among done, refused and gone. The last counts those the
// server neither confirmed nor refused, as when COPYUID names only 1:2 of 1,2,3.
struct ActionCase {
    const char* name;
    QList<QByteArray> capabilities;
    jobs::ActionOn action;
    Dialogue dialogue;
    svc::UidList done;
    qsizetype refused = 0;
    qsizetype gone = 0;
    jobs::Change change = jobs::Change::Archived;
};

// The SELECT is appended to the dialogue passed in, so select_inbox(floor_of(...)) expects STATUS
// first and SELECT second.
Dialogue select_inbox(Dialogue d = {}) {
    d.say("SELECT INBOX", "OK done", "* OK [UIDVALIDITY 7] x\r\n");
    return d;
}

Dialogue floor_of(const QByteArray& folder) {
    Dialogue d;
    d.say("STATUS " + folder + " (UIDNEXT)", "OK done", "* STATUS " + folder + " (UIDNEXT 40)\r\n");
    return d;
}

// Archive and label on a server with Gmail's labels change labels, never a \Deleted flag;
// elsewhere they move to the \Archive folder and copy to the label's folder. Each counts what
// the server confirmed.
TEST(SearchActions, ArchiveAndLabelByServerTable) {
    svc::_ARCHIVE.set(u"Archive"_qs);
    // The guard clears the global folder however the test ends, so the value cannot leak into
    // later tests.
    const auto reset = qScopeGuard([] { svc::_ARCHIVE.set(QString()); });
    const jobs::ActionOn archive{jobs::Action::Archive, {}};
    // The archive folder is set for the Gmail rows too, which shows that labels take precedence
    // over it. Elsewhere, archiving copies first and flags and expunges the originals only after
    // COPYUID has confirmed all three; labelling stops after the copy, so the originals stay in
    // the inbox.
    ActionCase cases[] = {
        {"gmail_archive_takes_the_inbox_label_away", GMAIL, archive,
         select_inbox().say("UID STORE 1,2,3 -X-GM-LABELS (\\Inbox)"),
         {"1", "2", "3"}},
        {"gmail_label_is_added", GMAIL, {jobs::Action::Label, u"\"Receipts 2024\""_qs},
         select_inbox().say("UID STORE 1,2,3 +X-GM-LABELS (\"Receipts 2024\")"),
         {"1", "2", "3"}, 0, 0, jobs::Change::Labelled},
        {"gmail_label_refused_with_its_words", GMAIL, {jobs::Action::Label, u"Work"_qs},
         select_inbox().say("UID STORE 1,2,3 +X-GM-LABELS (Work)", "NO [NONEXISTENT] no such label"),
         {}, 3, 0, jobs::Change::Labelled},
        {"elsewhere_archive_moves_to_the_archive_folder", OTHER, archive,
         select_inbox(floor_of("Archive"))
             .say("UID COPY 1,2,3 Archive", "OK [COPYUID 5 1:3 40:42] done")
             .say("UID STORE 1,2,3 +FLAGS (\\Deleted)")
             .say("UID EXPUNGE 1,2,3"),
         {"1", "2", "3"}},
        {"elsewhere_label_copies_to_its_folder", OTHER, {jobs::Action::Label, u"Receipts"_qs},
         select_inbox(floor_of("Receipts"))
             .say("UID COPY 1,2,3 Receipts", "OK [COPYUID 5 1:2 40:41] done"),
         {"1", "2"}, 0, 1, jobs::Change::Labelled},
    };
    for (ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        session.client->set_capabilities(c.capabilities);
        // Ownership passes to the shared pointer, so the capabilities have to be set before this,
        // while session.client still holds the object.
        std::shared_ptr<svc::Session> mail(session.client.release());
        jobs::Run run(mail, {}, {});
        // The 7 matches the UIDVALIDITY in the scripted SELECT. The list is marked MoveToTrash,
        // yet the expected commands and the reported change follow the action passed beside it.
        const jobs::Outcome outcome = jobs::act_on_listed(
            run, {svc::ChangeKind::MoveToTrash, u"INBOX"_qs, uids_from(1, 3), 7u, {}}, c.action, {});
        EXPECT_EQ(outcome.report.done, c.done);
        EXPECT_EQ(outcome.report.refused, c.refused);
        EXPECT_EQ(outcome.report.gone, c.gone);
        EXPECT_EQ(outcome.change, c.change);
        // The refusal text is fixed here, so another refused row would need the same server words
        // or a field of its own.
        if (c.refused > 0) {
            EXPECT_EQ(outcome.report.refusal, u"[NONEXISTENT] no such label"_qs);
        }
        session.check();
    }
}

// Without Gmail's labels and without an \Archive folder there is no archive: nothing is sent.
TEST(SearchActions, NoArchiveFolderRefusesBeforeSending) {
    svc::_ARCHIVE.set(QString());
    ScriptedSession session(Script{});
    session.client->set_capabilities(OTHER);
    EXPECT_FALSE(jobs::archive_offered(*session.client));
    try {
        jobs::work_for(*session.client, {jobs::Action::Archive, {}}, u"INBOX"_qs, {"1"}, 7u);
        ADD_FAILURE() << "an archive without a folder";
    } catch (const MailError& error) {
        EXPECT_EQ(error.key(), u"search_no_archive"_qs);
    }
    // The archive folder is still empty, so the label extension alone is enough for archiving to
    // be offered.
    session.client->set_capabilities(GMAIL);
    EXPECT_TRUE(jobs::archive_offered(*session.client));
    session.check();
}

}  // namespace
