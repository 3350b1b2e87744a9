/*
 * Checks how folder names are decoded from IMAP's modified UTF-7, and how one LIST and the STATUS
 * commands after it become rows of counts. The decoding table needs no session. The sweep tests
 * first write the dialogue, client commands and server answers in order, then build a
 * ScriptedSession from it and run get_all_folders_with_counts on its client. The rows returned and
 * the progress recorded by the callback are compared with the expected lists. LIST has the tag A1
 * and the STATUS commands count on from A2.
 */
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

}  // namespace

namespace imap_service {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// FolderCount, not in the unnamed one. A row prints as INBOX [INBOX] 1234/5: name, reference,
// total, unread.
void PrintTo(const FolderCount& row, std::ostream* os) {
    *os << row.name.toStdString() << " [" << row.folder_ref.toStdString() << "] " << row.total
        << '/' << row.unread;
}
}  // namespace imap_service

namespace {

// A run holds 16-bit units in Base64 without padding, so leftover bits are normal: &APw- has three
// characters, 18 bits, which give 0x00FC (ü) and two spare zero bits. &AB- has only 12 bits, less
// than one unit, and stays as it is. &2D3eAA- gives the pair D83D DE00, one character, while &2D0-
// holds the high half alone and is left undecoded.
TEST(ImapUtf7Decode, Table) {
    const struct {
        QString raw;
        QString display;
    } cases[] = {
        {u"INBOX"_qs, u"INBOX"_qs},
        {u"[Gmail]/T&APw-m Postalar"_qs, u"[Gmail]/Tüm Postalar"_qs},
        {u"&ANw-nl&APw-"_qs, u"Ünlü"_qs},
        {u"R&-D"_qs, u"R&D"_qs},
        {u"&2D3eAA-"_qs, QString::fromUcs4(U"\U0001F600")},
        {u"A&B"_qs, u"A&B"_qs},
        {u"&AB-"_qs, u"&AB-"_qs},
        {u"&2D0-"_qs, u"&2D0-"_qs},
        // A run one character past a multiple of four is no Base64.
        {u"x&A-y"_qs, u"x&A-y"_qs},
        // "," stands for "/" of standard Base64.
        {u"&,,8-"_qs, QString(QChar(0xffff))},
        {u"&ZeVnLIqe-/&BBQEPgQ8-"_qs, u"日本語/Дом"_qs},
        {u"&-&-"_qs, u"&&"_qs},
        // A low surrogate alone, and a high one followed by a plain character.
        {u"&3gA-"_qs, u"&3gA-"_qs},
        {u"&2D0AQQ-"_qs, u"&2D0AQQ-"_qs},
        // Characters outside Base64 keep the run as it stands.
        {u"&AN w-"_qs, u"&AN w-"_qs},
        {u"&ANü-"_qs, u"&ANü-"_qs},
        {u"[Gmail]/All Mail"_qs, u"[Gmail]/All Mail"_qs},
        {u""_qs, u""_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc::_imap_utf7_decode(c.raw), c.display) << c.raw.toStdString();
    }
}

// The client's STATUS command for a folder reference and the server's answer; "TAG" in the
// answer becomes the command's tag.
struct StatusExchange {
    // The bytes as the client sends them, quotes and backslashes included. A name with a blank
    // needs its quotes here, while INBOX goes out bare even where LIST sent it quoted.
    QByteArray folder_ref;
    QByteArray answer;
};

struct SweepCase {
    const char* name;
    QByteArray list_lines;  // the untagged lines of the LIST answer
    // In the order the client asks. A LIST line that repeats a reference or has no readable name
    // gets no entry, since no STATUS is sent for it.
    QList<StatusExchange> statuses;
    // Largest total first; equal totals keep the order of LIST, as [Gmail], Empty and Ünlü do with
    // 0 messages each.
    QList<svc::FolderCount> rows;
    // Pairs of an entry's position in the LIST answer and the number of entries there, not a count
    // of STATUS answers: with Work listed twice among three lines, the pairs are 1 of 3 and 3 of
    // 3.
    Progress progress;
};

void add_sweep(Script& script, const QByteArray& list_lines,
               const QList<StatusExchange>& statuses) {
    script.client("A1 LIST \"\" *\r\n").server(list_lines + "A1 OK LIST completed\r\n");
    int tag = 2;
    for (const StatusExchange& s : statuses) {
        const QByteArray t = "A" + QByteArray::number(tag++);
        // replace changes the array in place, hence the copy of the const answer. It changes each
        // TAG it finds, so a folder name in an answer must not contain those letters.
        script.client(t + " STATUS " + s.folder_ref + " (MESSAGES UNSEEN)\r\n")
            .server(QByteArray(s.answer).replace("TAG", t));
    }
}

// Total comes before unread, whatever the order in the answer: UNSEEN 2 MESSAGES 12 is expected as
// 12, 2, so the values must be read by name.
svc::FolderCount row(const QString& name, const QString& ref, qint64 total, qint64 unread) {
    return {name, ref, total, unread};
}

// A STATUS can end in four ways. With this folder's counts it gives a row and a progress pair. A
// NO gives a row of 0/0 and a pair, so the container [Gmail] stays listed. An OK without this
// folder's line gives a pair but no row. A BAD, or an answer that is not UTF-8, gives neither, and
// the sweep goes on.
TEST(FolderOverview, SweepTable) {
    // The number of a literal counts its bytes, so {6} must change if the name after it does. The
    // lower-case inbox line counts for INBOX, but the INBOX line in the answer for Work belongs to
    // another folder, and its 99 must not reach a row.
    const SweepCase cases[] = {
        {"names decoded, blanks quoted, largest first, the refused container among the empty",
         "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
         "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
         "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"Empty\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"[Gmail]/T&APw-m Postalar\"\r\n"
         "* LIST (\\HasNoChildren) NIL &ANw-nl&APw-\r\n",
         {{"INBOX", "* STATUS INBOX (MESSAGES 1234 UNSEEN 5)\r\nTAG OK done\r\n"},
          {"[Gmail]", "TAG NO [NONEXISTENT] Mailbox doesn't exist: [Gmail]\r\n"},
          {"\"[Gmail]/All Mail\"",
           "* STATUS \"[Gmail]/All Mail\" (MESSAGES 5000 UNSEEN 7)\r\nTAG OK done\r\n"},
          {"Empty", "* STATUS Empty (MESSAGES 0 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"\"[Gmail]/T&APw-m Postalar\"",
           "* STATUS \"[Gmail]/T&APw-m Postalar\" (UNSEEN 2 MESSAGES 12)\r\nTAG OK done\r\n"},
          {"&ANw-nl&APw-", "* STATUS &ANw-nl&APw- (MESSAGES 0 UNSEEN 0)\r\nTAG OK done\r\n"}},
         {row(u"[Gmail]/All Mail"_qs, u"\"[Gmail]/All Mail\""_qs, 5000, 7),
          row(u"INBOX"_qs, u"INBOX"_qs, 1234, 5),
          row(u"[Gmail]/Tüm Postalar"_qs, u"\"[Gmail]/T&APw-m Postalar\""_qs, 12, 2),
          row(u"[Gmail]"_qs, u"[Gmail]"_qs, 0, 0), row(u"Empty"_qs, u"Empty"_qs, 0, 0),
          row(u"Ünlü"_qs, u"&ANw-nl&APw-"_qs, 0, 0)},
         {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}},
        {"the same folder reference twice gives one row and one STATUS",
         "* LIST () \"/\" \"Work\"\r\n"
         "* LIST () \"/\" Work\r\n"
         "* LIST () \"/\" \"Old Mail\"\r\n",
         {{"Work", "* STATUS Work (MESSAGES 3 UNSEEN 1)\r\nTAG OK done\r\n"},
          {"\"Old Mail\"", "* STATUS \"Old Mail\" (MESSAGES 9 UNSEEN 0)\r\nTAG OK done\r\n"}},
         {row(u"Old Mail"_qs, u"\"Old Mail\""_qs, 9, 0), row(u"Work"_qs, u"Work"_qs, 3, 1)},
         {{1, 3}, {3, 3}}},
        {"a BAD STATUS and an answer that is not UTF-8 skip their entries",
         "* LIST () \"/\" A\r\n"
         "* LIST () \"/\" B\r\n"
         "* LIST () \"/\" C\r\n"
         "* LIST () \"/\" D\r\n",
         {{"A", "* STATUS A (MESSAGES 1 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"B", "TAG BAD Invalid mailbox name\r\n"},
          {"C", "* STATUS C (MESSAGES 2 UNSEEN 0 X \xff)\r\nTAG OK done\r\n"},
          {"D", "* STATUS D (MESSAGES 4 UNSEEN 4)\r\nTAG OK done\r\n"}},
         {row(u"D"_qs, u"D"_qs, 4, 4), row(u"A"_qs, u"A"_qs, 1, 0)},
         {{1, 4}, {4, 4}}},
        {"progress positions jump over an entry without a name",
         "* LIST () \"/\" One\r\n"
         "* LIST garbage without attributes\r\n"
         "* LIST () \"/\" Three\r\n"
         "* LIST () \"/\" Four\r\n"
         "* LIST () \"/\" Five\r\n",
         {{"One", "* STATUS One (MESSAGES 1 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"Three", "* STATUS Three (MESSAGES 3 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"Four", "* STATUS Four (MESSAGES 4 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"Five", "* STATUS Five (MESSAGES 5 UNSEEN 0)\r\nTAG OK done\r\n"}},
         {row(u"Five"_qs, u"Five"_qs, 5, 0), row(u"Four"_qs, u"Four"_qs, 4, 0),
          row(u"Three"_qs, u"Three"_qs, 3, 0), row(u"One"_qs, u"One"_qs, 1, 0)},
         {{1, 5}, {3, 5}, {4, 5}, {5, 5}}},
        {"unsolicited lines and another folder's STATUS change no count",
         "* 4 EXISTS\r\n"
         "* LIST () \"/\" INBOX\r\n"
         "* LIST () \"/\" {5}\r\nWeird\r\n"
         "* LIST () \"/\" Work\r\n",
         {{"INBOX",
           "* 7 EXISTS\r\n* 1 RECENT\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"
           "* STATUS inbox (MESSAGES 5 UNSEEN 2)\r\n* 8 EXISTS\r\nTAG OK done\r\n"},
          {"Weird", "* STATUS Weird (MESSAGES 0 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"Work",
           "* 9 EXISTS\r\n* STATUS INBOX (MESSAGES 99 UNSEEN 99)\r\n"
           "* STATUS {4}\r\nWork (MESSAGES 6 UNSEEN 1)\r\nTAG OK done\r\n"}},
         {row(u"Work"_qs, u"Work"_qs, 6, 1), row(u"INBOX"_qs, u"INBOX"_qs, 5, 2),
          row(u"Weird"_qs, u"Weird"_qs, 0, 0)},
         {{1, 3}, {2, 3}, {3, 3}}},
        // Quoted names with \" and \\ and names sent as literals are read whole, and each goes
        // back in a form the server reads as the same name.
        {"escaped and literal names are listed with their counts",
         "* LIST () \"/\" \"Say \\\"hi\\\"\"\r\n"
         "* LIST () \"/\" \"back\\\\slash\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" {9}\r\nTwo Words\r\n"
         "* LIST () \"/\" {6}\r\nq\"uote\r\n",
         {{"\"Say \\\"hi\\\"\"",
           "* STATUS \"Say \\\"hi\\\"\" (MESSAGES 3 UNSEEN 1)\r\nTAG OK done\r\n"},
          {"\"back\\\\slash\"",
           "* STATUS \"back\\\\slash\" (MESSAGES 2 UNSEEN 0)\r\nTAG OK done\r\n"},
          {"\"Two Words\"", "* STATUS {9}\r\nTwo Words (MESSAGES 5 UNSEEN 5)\r\nTAG OK done\r\n"},
          {"\"q\\\"uote\"", "* STATUS \"q\\\"uote\" (MESSAGES 1 UNSEEN 0)\r\nTAG OK done\r\n"}},
         {row(u"Two Words"_qs, u"\"Two Words\""_qs, 5, 5),
          row(u"Say \"hi\""_qs, u"\"Say \\\"hi\\\"\""_qs, 3, 1),
          row(u"back\\slash"_qs, u"\"back\\\\slash\""_qs, 2, 0),
          row(u"q\"uote"_qs, u"\"q\\\"uote\""_qs, 1, 0)},
         {{1, 4}, {2, 4}, {3, 4}, {4, 4}}},
        {"a completed STATUS without this folder's line gives no row but counts as answered",
         "* LIST () \"/\" Gone\r\n"
         "* LIST () \"/\" Here\r\n",
         {{"Gone", "* 3 EXISTS\r\nTAG OK nothing to say\r\n"},
          {"Here", "* STATUS Here (MESSAGES 2 UNSEEN 0)\r\nTAG OK done\r\n"}},
         {row(u"Here"_qs, u"Here"_qs, 2, 0)},
         {{1, 2}, {2, 2}}},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        add_sweep(script, c.list_lines, c.statuses);
        ScriptedSession session(script);
        Progress progress;
        const QList<svc::FolderCount> rows =
            svc::get_all_folders_with_counts(*session.client, [&](qsizetype i, qsizetype n) {
                progress.append({i, n});
            });
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(progress, c.progress);
        session.check();
    }
}

// The cancel predicate says stop whenever it is asked. LIST is still sent and answered, but the
// script has no step for a STATUS, though two folders were listed.
TEST(FolderOverview, CancelTrueFromTheStartSendsNoStatusAndReturnsNothing) {
    Script script;
    add_sweep(script, "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Work\r\n", {});
    ScriptedSession session(script);
    int progress_calls = 0;
    EXPECT_TRUE(
        svc::get_all_folders_with_counts(
            *session.client, [&](qsizetype, qsizetype) { ++progress_calls; }, [] { return true; })
            .isEmpty());
    EXPECT_EQ(progress_calls, 0);
    session.check();
}

// Unlike a BAD answer to one STATUS, which skips a folder, a failed LIST or a lost connection
// throws MailError, and counts already read are not returned: A is answered in full here, B is cut
// inside its line, and C is not asked about.
TEST(FolderOverview, FailuresThatEndTheSweep) {
    const struct {
        const char* name;
        Script script;
        QString failure;
    } cases[] = {
        {"connection cut after the first STATUS",
         Script()
             .client("A1 LIST \"\" *\r\n")
             .server("* LIST () \"/\" A\r\n* LIST () \"/\" B\r\n* LIST () \"/\" C\r\nA1 OK\r\n")
             .client("A2 STATUS A (MESSAGES UNSEEN)\r\n")
             .server("* STATUS A (MESSAGES 1 UNSEEN 0)\r\nA2 OK\r\n")
             .client("A3 STATUS B (MESSAGES UNSEEN)\r\n")
             .server("* STATUS B (MESS")
             .close(),
         u"The server closed the connection."_qs},
        {"LIST refused", Script().client("A1 LIST \"\" *\r\n").server("A1 NO LIST failed\r\n"),
         u"LIST failed"_qs},
        {"LIST rejected", Script().client("A1 LIST \"\" *\r\n").server("A1 BAD no\r\n"),
         u"The server rejected the command: no"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.script);
        try {
            svc::get_all_folders_with_counts(*session.client);
            // Reached only when the call returns without throwing; it records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << "no failure";
        } catch (const MailError& error) {
            EXPECT_EQ(error.text(), c.failure);
        }
        session.check();
    }
}

}  // namespace
