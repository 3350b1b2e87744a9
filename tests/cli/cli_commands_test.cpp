/*
 * Runs the command-line program against a prepared mailbox and checks that the figures in its JSON
 * match what the server holds afterwards. One table gives the arguments and expected figures of
 * the cleanings; its rows are run dry, then for real, and the server's folder counts are compared
 * with the starting counts in before_. The other tests check reported sizes, the overview and the
 * top senders.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "cli_mailbox.h"

namespace cli_test {

namespace {

struct Cleaning {
    const char* name;
    QStringList args;
    std::map<QString, qsizetype> change;  // per folder, what the run moves in or out
    // Expected as found in both runs and as confirmed in the real one, so a row fits only a run in
    // which no message is refused.
    qsizetype found;
    qsizetype unread_after;  // the inbox's unread messages afterwards; -1: as before
};

// 38 of these are from NEWS, so the sender row, which deletes all of NEWS, leaves 10.
const qsizetype INBOX_UNREAD = 38 + 10;

// A row whose changes add up to zero only moves messages: for sender, -150 - 5 + 155 = 0. The two
// rows with Trash -6 alone delete for good, and the empty change of unread_mark_read says that no
// message leaves its folder. Both inbox ranges leave 48 - 13 = 35 unread, since the 50 messages
// before 2023 include the 13 that the --unread row picks out.
QList<Cleaning> cleanings() {
    const QString inbox = QStringLiteral("INBOX");
    const QString trash = QStringLiteral("Trash");
    const QString work = QStringLiteral("Work");
    return {
        {"sender", {QStringLiteral("delete"), QStringLiteral("--from"), NEWS},
         {{inbox, -150}, {work, -5}, {trash, 155}}, 155, 10},
        {"date_range_inbox",
         {QStringLiteral("delete"), QStringLiteral("--before"), QStringLiteral("2023-01-01"),
          QStringLiteral("--folder"), QStringLiteral("inbox")},
         {{inbox, -50}, {trash, 50}}, 50, INBOX_UNREAD - 13},
        {"date_range_unread",
         {QStringLiteral("delete"), QStringLiteral("--before"), QStringLiteral("01.01.2023"),
          QStringLiteral("--since"), QStringLiteral("2020-01-01"), QStringLiteral("--folder"),
          QStringLiteral("inbox"), QStringLiteral("--unread")},
         {{inbox, -13}, {trash, 13}}, 13, INBOX_UNREAD - 13},
        {"date_range_in_trash_is_for_good",
         {QStringLiteral("delete"), QStringLiteral("--before"), QStringLiteral("2030-01-01"),
          QStringLiteral("--folder"), QStringLiteral("trash")},
         {{trash, -6}}, 6, -1},
        {"large", {QStringLiteral("large"), QStringLiteral("--over"), QStringLiteral("0.1"),
                   QStringLiteral("--delete")},
         {{inbox, -3}, {trash, 3}}, 3, -1},
        {"unread_delete", {QStringLiteral("unread"), QStringLiteral("--delete")},
         {{inbox, -INBOX_UNREAD}, {trash, INBOX_UNREAD}}, INBOX_UNREAD, 0},
        {"unread_mark_read", {QStringLiteral("unread"), QStringLiteral("--mark-read")}, {},
         INBOX_UNREAD, 0},
        {"empty_trash", {QStringLiteral("empty-trash")}, {{trash, -6}}, 6, -1},
    };
}

// Takes the counts by value, so before_ stays as it was for later comparisons; a folder not named
// in change keeps its count.
Counts changed(Counts counts, const std::map<QString, qsizetype>& change) {
    for (const auto& [folder, delta] : change) counts[folder] += delta;
    return counts;
}

// TEST_F takes the suite's name from the fixture class, so this empty class gives the tests their
// own name on the shared set-up.
class CliCommands : public MailboxCase {};

// Each cleaning as a dry run first: it finds what the real run then changes, and sends none of
// the commands that change a mailbox. Then for real: the JSON's confirmed count is what left
// and what arrived, folder by folder, on the server itself.
TEST_F(CliCommands, EachCleaningsReportEqualsTheServersStateAfterwards) {
    bool first = true;
    for (const Cleaning& c : cleanings()) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp for the first row. Later rows need it again, because
        // their figures hold for the starting mailbox only: after the sender row the trash would
        // have 6 + 155 messages, not 6.
        if (!first) SetUp();
        first = false;
        // Starts afresh before the dry run, so the commands read below are this run's alone.
        relay_.reset();
        relay();
        const CliResult dry = run(QStringList(c.args) << QStringLiteral("--dry-run")
                                                       << QStringLiteral("--json"));
        EXPECT_EQ(dry.exit_code, 0) << dry.err.toStdString();
        EXPECT_EQ(dry.json.value(u"found").toInteger(-1), c.found);
        EXPECT_TRUE(dry.json.value(u"dry_run").toBool());
        EXPECT_FALSE(dry.json.contains(u"confirmed"));
        for (const QString& command : relay().commands()) {
            // The leading space finds the command word right after the tag as well as after UID,
            // as in UID STORE.
            for (const char* change : {" COPY", " STORE", " EXPUNGE", " MOVE"}) {
                EXPECT_FALSE(command.contains(QLatin1StringView(change))) << command.toStdString();
            }
        }
        EXPECT_EQ(counts(), before_);

        relay_.reset();
        const CliResult real = run(QStringList(c.args) << QStringLiteral("--yes")
                                                        << QStringLiteral("--json"));
        EXPECT_EQ(real.exit_code, 0) << real.err.toStdString();
        EXPECT_EQ(real.json.value(u"found").toInteger(-1), c.found);
        EXPECT_EQ(real.json.value(u"confirmed").toInteger(-1), c.found);
        // The defaults here and in the next check are the wrong answers, so a missing field fails
        // instead of passing for 0 or false.
        EXPECT_EQ(real.json.value(u"refused").toInteger(-1), 0);
        EXPECT_FALSE(real.json.value(u"stopped").toBool(true));
        EXPECT_EQ(real.json.value(u"command").toString(), c.args.first());
        EXPECT_EQ(real.json.value(u"account").toString(), server_->user());
        EXPECT_EQ(counts(), changed(before_, c.change));
        if (c.unread_after >= 0) {
            EXPECT_EQ(unread_in_inbox(), c.unread_after);
        }
    }
}

TEST_F(CliCommands, SizesAreReportedWhereTheyAreKnown) {
    const CliResult large =
        run({QStringLiteral("large"), QStringLiteral("--over"), QStringLiteral("0.1"),
             QStringLiteral("--json")});
    ASSERT_EQ(large.exit_code, 0) << large.err.toStdString();
    const QJsonArray messages = large.json.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    qint64 bytes = 0;
    for (const QJsonValue& m : messages) {
        EXPECT_EQ(m.toObject().value(u"address").toString(), BIG);
        bytes += m.toObject().value(u"size").toInteger();
    }
    EXPECT_EQ(large.json.value(u"found_bytes").toInteger(), bytes);
    EXPECT_EQ(large.json.value(u"scanned").toInteger(), 200);
    // Without --delete it only lists.
    EXPECT_EQ(counts(), before_);

    const CliResult sender = run({QStringLiteral("delete"), QStringLiteral("--from"), NEWS,
                                  QStringLiteral("--yes"), QStringLiteral("--json")});
    ASSERT_EQ(sender.exit_code, 0) << sender.err.toStdString();
    // Without this the next check would also hold if both fields were missing, as each would then
    // read as 0.
    EXPECT_GT(sender.json.value(u"found_bytes").toInteger(), 0);
    EXPECT_EQ(sender.json.value(u"bytes").toInteger(), sender.json.value(u"found_bytes").toInteger());
}

TEST_F(CliCommands, OverviewAndTopSendersReadWhatTheServerHolds) {
    const CliResult overview = run({QStringLiteral("overview"), QStringLiteral("--json")});
    ASSERT_EQ(overview.exit_code, 0) << overview.err.toStdString();
    // The trash is left out, as the program's total does not cover it.
    const qsizetype all_mail = before_.at(QStringLiteral("INBOX")) + before_.at(QStringLiteral("Work")) +
                               before_.at(QStringLiteral("Sent"));
    EXPECT_EQ(overview.json.value(u"total").toInteger(), all_mail);
    EXPECT_EQ(overview.json.value(u"unread").toInteger(), INBOX_UNREAD);
    bool inbox_listed = false;
    for (const QJsonValue& folder : overview.json.value(u"folders").toArray()) {
        if (folder.toObject().value(u"name").toString() != u"INBOX") continue;
        inbox_listed = true;
        EXPECT_EQ(folder.toObject().value(u"total").toInteger(), before_.at(QStringLiteral("INBOX")));
        EXPECT_EQ(folder.toObject().value(u"unread").toInteger(), INBOX_UNREAD);
    }
    // Without this, a list lacking INBOX would pass, since the loop would check nothing.
    EXPECT_TRUE(inbox_listed);
    EXPECT_TRUE(overview.json.value(u"storage").isObject());

    const CliResult top = run({QStringLiteral("top-senders"), QStringLiteral("--limit"),
                               QStringLiteral("2"), QStringLiteral("--json")});
    ASSERT_EQ(top.exit_code, 0) << top.err.toStdString();
    const QJsonArray senders = top.json.value(u"senders").toArray();
    ASSERT_EQ(senders.size(), 2);
    EXPECT_EQ(senders[0].toObject().value(u"address").toString(), NEWS);
    // 150 in the inbox plus 5 in Work: the count runs across folders.
    EXPECT_EQ(senders[0].toObject().value(u"count").toInteger(), 155);
    // Without --json the same figures go to standard output for people.
    const CliResult people = run({QStringLiteral("overview")});
    EXPECT_TRUE(people.out.contains("INBOX")) << people.out.toStdString();
    EXPECT_EQ(counts(), before_);
}

}  // namespace

}  // namespace cli_test
