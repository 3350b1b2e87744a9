// search QUERY against the private Dovecot, a server without Gmail's extensions: the words are
// translated, each action changes exactly what matched (counted folder by folder on the server),
// and what cannot be done here is refused before the search goes out.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <limits>

#include "cli_mailbox.h"

using namespace Qt::StringLiterals;

namespace cli_test {

namespace {

const QString INBOX = QStringLiteral("INBOX");
const QString TRASH = QStringLiteral("Trash");
const QString WORK = QStringLiteral("Work");
const QString ARCHIVE = QStringLiteral("Archive");
const qsizetype INBOX_UNREAD = 38 + 10;

// The commands that change a mailbox, as the relay names them ("A7 UID COPY").
bool changes_mail(const QString& command) {
    for (const char* change : {" COPY", " STORE", " EXPUNGE", " MOVE"}) {
        if (command.contains(QLatin1StringView(change))) return true;
    }
    return false;
}

class CliSearch : public MailboxCase {
protected:
    // The small mailbox and, unless a case has none, a folder marked \Archive: a message
    // seeded into Archive makes it.
    void SetUp() override {
        MailboxCase::SetUp();
        if (with_archive_) {
            SeedMessage archived;
            archived.folder = ARCHIVE;
            archived.from_address = "archived@example.org";
            archived.seen = true;
            server_->seed({archived});
        }
        before_ = counts();
    }
    QStringList search(const QString& query, QStringList args) {
        return QStringList{QStringLiteral("search"), query} + args;
    }

    bool with_archive_ = true;
};

struct SearchAction {
    const char* name;
    QString query;
    QStringList args;
    qsizetype found;
    std::map<QString, qsizetype> change;  // per folder, what the run moves in or out
    qsizetype unread_after;               // the inbox's unread messages afterwards
};

// Each action as a dry run first (it lists what matched and changes nothing), then for real:
// the JSON's confirmed count is what left and what arrived, folder by folder.
TEST_F(CliSearch, EachActionsConfirmedCountIsTheChangeOfEachFolder) {
    const QString inbox = QStringLiteral("inbox");
    const SearchAction actions[] = {
        {"trash_from_the_inbox",
         u"from:shop.example is:unread"_s,
         {QStringLiteral("--folder"), inbox, QStringLiteral("--trash")},
         38,
         {{INBOX, -38}, {TRASH, 38}},
         INBOX_UNREAD - 38},
        {"archive_to_the_archive_folder",
         u"from:friend -is:unread"_s,
         {QStringLiteral("--folder"), inbox, QStringLiteral("--archive")},
         30,
         {{INBOX, -30}, {ARCHIVE, 30}},
         INBOX_UNREAD},
        {"label_is_a_copy_to_its_folder",
         u"from:big@files.example"_s,
         {QStringLiteral("--label"), WORK},
         3,
         {{WORK, 3}},
         INBOX_UNREAD},
        {"mark_read",
         u"from:shop.example is:unread"_s,
         {QStringLiteral("--mark-read")},
         38,
         {},
         INBOX_UNREAD - 38},
        {"trash_from_a_label",
         u"from:shop.example"_s,
         {QStringLiteral("--folder"), WORK, QStringLiteral("--trash")},
         5,
         {{WORK, -5}, {TRASH, 5}},
         INBOX_UNREAD},
        {"in_the_trash_for_good",
         u"from:old@example.org"_s,
         {QStringLiteral("--folder"), QStringLiteral("trash"), QStringLiteral("--trash")},
         6,
         {{TRASH, -6}},
         INBOX_UNREAD},
    };
    bool first = true;
    for (const SearchAction& c : actions) {
        SCOPED_TRACE(c.name);
        if (!first) SetUp();
        first = false;
        relay_.reset();
        relay();
        const CliResult dry =
            run(search(c.query, c.args) << QStringLiteral("--dry-run") << QStringLiteral("--json"));
        EXPECT_EQ(dry.exit_code, 0) << dry.err.toStdString();
        EXPECT_EQ(dry.json.value(u"found").toInteger(-1), c.found);
        EXPECT_EQ(dry.json.value(u"messages").toArray().size(), c.found);
        EXPECT_FALSE(dry.json.contains(u"confirmed"));
        for (const QString& command : relay().commands()) {
            EXPECT_FALSE(changes_mail(command)) << command.toStdString();
        }
        EXPECT_EQ(counts(), before_);

        relay_.reset();
        const CliResult real =
            run(search(c.query, c.args) << QStringLiteral("--yes") << QStringLiteral("--json"));
        EXPECT_EQ(real.exit_code, 0) << real.err.toStdString();
        EXPECT_EQ(real.json.value(u"command").toString(), u"search");
        EXPECT_EQ(real.json.value(u"asked").toObject().value(u"query").toString(), c.query);
        EXPECT_EQ(real.json.value(u"found").toInteger(-1), c.found);
        EXPECT_EQ(real.json.value(u"confirmed").toInteger(-1), c.found);
        EXPECT_EQ(real.json.value(u"refused").toInteger(-1), 0);
        EXPECT_FALSE(real.json.value(u"stopped").toBool(true));
        Counts expected = before_;
        for (const auto& [folder, delta] : c.change) expected[folder] += delta;
        EXPECT_EQ(counts(), expected);
        EXPECT_EQ(unread_in_inbox(), c.unread_after);
    }
}

// Without an action the search shows what matched, newest first, with the count and the total
// size, and sends nothing that changes the mailbox; for people the same as lines.
TEST_F(CliSearch, APreviewListsTheNewestMatchesAndChangesNothing) {
    relay();
    const CliResult preview = run(search(u"from:big@files.example OR from:friend1@example.org"_s,
                                         {QStringLiteral("--json")}));
    ASSERT_EQ(preview.exit_code, 0) << preview.err.toStdString();
    EXPECT_EQ(preview.json.value(u"found").toInteger(-1), 4);
    EXPECT_EQ(preview.json.value(u"folder").toString(), u"all-mail");
    EXPECT_TRUE(preview.json.value(u"asked").toObject().value(u"action").isNull());
    const QJsonArray messages = preview.json.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 4);
    qint64 bytes = 0;
    qint64 previous_uid = std::numeric_limits<qint64>::max();
    for (const QJsonValue& m : messages) {
        const qint64 uid = m.toObject().value(u"uid").toString().toLongLong();
        EXPECT_LT(uid, previous_uid);
        previous_uid = uid;
        bytes += m.toObject().value(u"size").toInteger();
    }
    EXPECT_EQ(preview.json.value(u"found_bytes").toInteger(), bytes);
    EXPECT_GT(bytes, 3 * 200 * 1024);

    const CliResult people = run(search(u"from:big@files.example"_s, {}));
    ASSERT_EQ(people.exit_code, 0) << people.err.toStdString();
    EXPECT_EQ(people.out.count(BIG.toUtf8()), 3) << people.out.toStdString();
    EXPECT_TRUE(people.out.contains("3 messages found in all-mail (")) << people.out.toStdString();
    for (const QString& command : relay().commands()) {
        EXPECT_FALSE(changes_mail(command)) << command.toStdString();
    }
    EXPECT_EQ(counts(), before_);
}

struct Refused {
    const char* name;
    QString query;
    QStringList args;
    bool with_archive;
    QString said;  // what the error names
};

// What this server cannot do is refused as a wrong command line before any search goes out:
// a word only Gmail knows, an archive without a folder for it, a label or folder it lacks.
TEST_F(CliSearch, WhatTheServerCannotDoIsRefusedBeforeTheSearch) {
    const Refused cases[] = {
        {"operator_without_equivalent",
         u"from:shop.example category:promotions"_s,
         {},
         true,
         u"category:"_s},
        {"operator_with_an_action",
         u"has:attachment"_s,
         {QStringLiteral("--trash")},
         true,
         u"has:"_s},
        {"no_archive_folder",
         u"from:friend"_s,
         {QStringLiteral("--folder"), QStringLiteral("inbox"), QStringLiteral("--archive")},
         false,
         u"\\Archive"_s},
        {"unknown_label",
         u"from:friend"_s,
         {QStringLiteral("--label"), QStringLiteral("Receipts")},
         true,
         u"Receipts"_s},
        {"unknown_folder",
         u"from:friend"_s,
         {QStringLiteral("--folder"), QStringLiteral("Drafts")},
         true,
         u"Drafts"_s},
    };
    bool first = true;
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first || !c.with_archive) {
            with_archive_ = c.with_archive;
            SetUp();
        }
        first = false;
        relay_.reset();
        relay();
        const CliResult result =
            run(search(c.query, c.args) << QStringLiteral("--yes") << QStringLiteral("--json"));
        EXPECT_EQ(result.exit_code, 2) << result.err.toStdString();
        EXPECT_TRUE(result.json.value(u"error").toString().contains(c.said))
            << result.json.value(u"error").toString().toStdString();
        EXPECT_TRUE(result.err.contains(c.said.toUtf8())) << result.err.toStdString();
        EXPECT_FALSE(relay().commands().isEmpty());
        for (const QString& command : relay().commands()) {
            EXPECT_FALSE(command.contains(u"SEARCH")) << command.toStdString();
            EXPECT_FALSE(changes_mail(command)) << command.toStdString();
        }
        EXPECT_EQ(counts(), before_);
    }
}

}  // namespace

}  // namespace cli_test
