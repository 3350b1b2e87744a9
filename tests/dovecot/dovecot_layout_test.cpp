// Checks that the private Dovecot behaves like the Gmail account the program is written for,
// and that the seeding, counting, snapshot and kill helpers tell the truth about its store.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "mail/imap_client.h"
#include "mail/imap_command.h"
#include "mail/mail_error.h"
#include "mail/tls_transport.h"
#include "support/dovecot_server.h"

namespace {

// A label with non-ASCII letters: Dovecot must list it under its modified UTF-7 name.
const QString LABEL = QStringLiteral(u"Müşteri/2024");
// ü is U+00FC and ş is U+015F: their UTF-16 bytes 00 FC 01 5F become APwBXw in base64, set between
// & and -. The ASCII letters and the slash stay as they are.
const QByteArray LABEL_WIRE = "M&APwBXw-teri/2024";

// Puts each literal back right after the text of its part, so a header block that arrives as a
// literal can be searched in the same string as the flags and dates around it.
QByteArray joined(const UntaggedReply& reply) {
    QByteArray text;
    for (const ReplyPart& part : reply) {
        text += part.text;
        if (part.literal) {
            text += *part.literal;
        }
    }
    return text;
}

// One client connection to the private server. It owns the client through a unique_ptr, which
// makes it movable but not copyable: logged_in() can return it by value and a test can keep it in
// an optional.
class Session {
public:
    explicit Session(const DovecotServer& server)
        : client_(std::make_unique<ImapClient>(open_tls_transport(server.settings()))) {
        // An IMAP server speaks first, so its greeting has to be consumed before the first command
        // is sent.
        client_->read_greeting();
    }

    // Hands back the reply without checking it, because the refused-login test needs the failed
    // replies too.
    Reply login(const QString& user, const QString& password) {
        return run(ImapCommand("LOGIN").string(user.toUtf8()).secret(password.toUtf8()));
    }

    Reply run(const ImapCommand& command) { return client_->command(command); }

    // The untagged replies that start with `kind` (e.g. "LIST", "STATUS"), joined.
    QList<QByteArray> untagged(const ImapCommand& command, QByteArrayView kind) {
        const Reply reply = run(command);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns one. After a refusal the caller still gets whatever was
        // collected.
        EXPECT_TRUE(reply.ok()) << reply.text.toStdString();
        QList<QByteArray> found;
        for (const UntaggedReply& untagged : reply.untagged) {
            const QByteArray text = joined(untagged);
            // The server may mix other untagged replies into an answer, such as a new EXISTS
            // count, so only those of the wanted kind are kept.
            if (text.startsWith(kind)) {
                found.append(text);
            }
        }
        return found;
    }

    // Returns -1 after recording a failure, which no real message count can equal.
    qsizetype status_messages(const QByteArray& mailbox) {
        const QList<QByteArray> lines =
            untagged(ImapCommand("STATUS").string(mailbox).raw("(MESSAGES)"), "STATUS");
        if (lines.size() != 1) {
            ADD_FAILURE() << "no STATUS reply for " << mailbox.toStdString();
            return -1;
        }
        const QByteArray& line = lines.first();
        // Skips the nine characters of "MESSAGES " to reach the digits. In "STATUS INBOX (MESSAGES
        // 3)" the word starts at 14, the number at 23 and the bracket is at 24, so one character
        // is read. Searching from the end keeps a mailbox name earlier in the line from being
        // taken for the item.
        const qsizetype at = line.lastIndexOf("MESSAGES ") + 9;
        return line.mid(at, line.indexOf(')', at) - at).toLongLong();
    }

    // UIDs matching a SEARCH in the selected folder.
    QList<QByteArray> search(const QByteArray& criteria) {
        const QList<QByteArray> lines = untagged(ImapCommand("UID SEARCH").raw(criteria), "SEARCH");
        if (lines.size() != 1) {
            ADD_FAILURE() << "no SEARCH reply";
            return {};
        }
        QList<QByteArray> uids = lines.first().split(' ');
        // The first piece is the word SEARCH itself: "SEARCH 4 9" gives the UIDs 4 and 9, and a
        // bare "SEARCH" gives an empty list, meaning that nothing matched.
        uids.removeFirst();
        return uids;
    }

private:
    std::unique_ptr<ImapClient> client_;
};

// 3 INBOX, 1 label, 1 Sent, 1 Trash, 1 Spam.
QList<SeedMessage> standard_mailbox() {
    // Each subject carries its index, so a search for one of them, such as "inbox 1", finds a
    // single message.
    QList<SeedMessage> messages = make_messages(
        3, {}, [](qsizetype i, SeedMessage& m) { m.subject = "inbox " + QByteArray::number(i); });
    for (const QString& folder :
         {LABEL, QStringLiteral("Sent"), QStringLiteral("Trash"), QStringLiteral("Spam")}) {
        SeedMessage message;
        message.folder = folder;
        message.subject = "in " + folder.toUtf8();
        messages.append(message);
    }
    return messages;
}

// Keyed by the store's folder names, not the [Gmail]/ names a client sees, and without All Mail.
// Tests compare the whole map, so an unexpected extra folder fails them as well as a wrong number.
const std::map<QString, qsizetype> STANDARD_COUNTS = {
    {QStringLiteral("INBOX"), 3}, {LABEL, 1},
    {QStringLiteral("Sent"), 1},  {QStringLiteral("Trash"), 1},
    {QStringLiteral("Spam"), 1},
};

class DovecotLayout : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one has its own server and may move
    // or delete mail without affecting the next.
    void SetUp() override {
        server.start();
        server.seed(standard_mailbox());
    }

    Session logged_in() {
        Session session(server);
        const Reply reply = session.login(server.user(), server.password());
        EXPECT_TRUE(reply.ok()) << reply.text.toStdString();
        return session;
    }

    DovecotServer server;
};

TEST_F(DovecotLayout, ListShowsGmailFoldersWithTheirRoles) {
    Session session = logged_in();
    const QList<QByteArray> lines = session.untagged(ImapCommand("LIST").raw("\"\" \"*\""), "LIST");

    struct Expected {
        // Names with a space arrive quoted and the others bare. The opening quote or the leading
        // blank is part of the match, so a longer name that merely ends the same way is not
        // counted.
        QByteArray name;  // as it ends the LIST line
        QByteArray attribute;
    };
    const Expected cases[] = {
        {"\"[Gmail]/All Mail\"", "\\All"},
        {" [Gmail]/Trash", "\\Trash"},
        {" [Gmail]/Spam", "\\Junk"},
        {"\"[Gmail]/Sent Mail\"", "\\Sent"},
        {" [Gmail]", "\\Noselect"},
        {" INBOX", ""},
        {" " + LABEL_WIRE, ""},
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(expected.name.toStdString());
        qsizetype matches = 0;
        for (const QByteArray& line : lines) {
            if (line.endsWith(expected.name)) {
                ++matches;
                // An empty attribute is contained in any line, so for INBOX and the label this
                // checks nothing more than that they are listed.
                EXPECT_TRUE(line.contains(expected.attribute)) << line.toStdString();
            }
        }
        EXPECT_EQ(matches, 1);
    }
    // Seven cases and the parent folder of the label make eight lines; a folder listed beyond
    // those fails here.
    EXPECT_EQ(lines.size(), std::size(cases) + 1) << "plus the label's parent";
    for (const QByteArray& line : lines) {
        EXPECT_FALSE(line.contains("Hidden")) << line.toStdString();
    }
}

TEST_F(DovecotLayout, StatusAgreesWithTheStoreAndAllMailHoldsAllButTrashAndSpam) {
    // This reads the counts from the helper, under store names; the loop below asks the server
    // over IMAP under the Gmail names. All Mail has to come to 5: three from INBOX, one from the
    // label and one from Sent.
    EXPECT_EQ(server.message_counts(), STANDARD_COUNTS);

    Session session = logged_in();
    const struct {
        QByteArray mailbox;
        qsizetype messages;
    } cases[] = {
        {"INBOX", 3},
        {LABEL_WIRE, 1},
        {"[Gmail]/All Mail", 3 + 1 + 1},
        {"[Gmail]/Sent Mail", 1},
        {"[Gmail]/Trash", 1},
        {"[Gmail]/Spam", 1},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(session.status_messages(expected.mailbox), expected.messages)
            << expected.mailbox.toStdString();
    }
}

TEST_F(DovecotLayout, MovingFromAllMailToTrashTakesTheMessageOutOfInbox) {
    Session session = logged_in();
    ASSERT_TRUE(session.run(ImapCommand("SELECT").string("[Gmail]/All Mail")).ok());
    // SEARCH and the UID commands below work on the selected folder, so these are All Mail's UIDs
    // and mean nothing in INBOX or Trash.
    const QList<QByteArray> uids = session.search("SUBJECT \"inbox 1\"");
    ASSERT_EQ(uids.size(), 1);

    // The copy has to come first, since after the expunge there would be nothing left to copy.
    ASSERT_TRUE(session.run(ImapCommand("UID COPY").uid_set(uids).string("[Gmail]/Trash")).ok());
    ASSERT_TRUE(
        session.run(ImapCommand("UID STORE").uid_set(uids).raw("+FLAGS.SILENT (\\Deleted)")).ok());
    // UID EXPUNGE removes only the given UIDs that are flagged \Deleted; a plain EXPUNGE would
    // take every flagged message in the folder.
    ASSERT_TRUE(session.run(ImapCommand("UID EXPUNGE").uid_set(uids)).ok());

    std::map<QString, qsizetype> expected = STANDARD_COUNTS;
    // INBOX falls from 3 to 2 although the message was removed through All Mail, and Trash grows
    // from 1 to 2 by the copy.
    expected[QStringLiteral("INBOX")] = 2;
    expected[QStringLiteral("Trash")] = 2;
    EXPECT_EQ(server.message_counts(), expected);
    ASSERT_TRUE(session.run(ImapCommand("SELECT").string("[Gmail]/Trash")).ok());
    EXPECT_EQ(session.search("SUBJECT \"inbox 1\"").size(), 1);
}

TEST_F(DovecotLayout, GmailContainerCannotBeSelected) {
    Session session = logged_in();
    EXPECT_FALSE(session.run(ImapCommand("SELECT").string("[Gmail]")).ok());
}

// Covers a wrong password, the right one with a letter added, and an unknown user with the right
// password. The reply code is checked as well as the refusal, since a server can also refuse a
// login for reasons other than bad credentials.
TEST_F(DovecotLayout, WrongLoginsAreRefusedAsAuthenticationFailuresAndTheRightOneStillWorks) {
    const struct {
        QString user;
        QString password;
    } cases[] = {
        {server.user(), QStringLiteral("wrong")},
        {server.user(), server.password() + u'x'},
        {QStringLiteral("nobody@example.com"), server.password()},
        // Failures in a row from one address are each still answered, not dropped.
        {server.user(), QStringLiteral("wrong again")},
    };
    for (const auto& attempt : cases) {
        // Each attempt has a connection of its own, so a refusal cannot affect the next attempt
        // through shared connection state.
        Session session(server);
        const Reply reply = session.login(attempt.user, attempt.password);
        EXPECT_FALSE(reply.ok());
        EXPECT_TRUE(reply.text.startsWith("[AUTHENTICATIONFAILED]")) << reply.text.toStdString();
    }
    // The returned session is dropped at once; the check is the EXPECT inside logged_in().
    logged_in();
}

// An IMAP date-time ("05-Mar-2024 08:15:00 +0300") as an instant; Dovecot writes Maildir
// internal dates in its own local time zone, so the text differs between machines.
QDateTime parse_internal_date(const QByteArray& fetch_line) {
    const qsizetype start = fetch_line.indexOf("INTERNALDATE \"") + 14;
    const QByteArray text = fetch_line.mid(start, fetch_line.indexOf('"', start) - start);
    QDateTime local = QDateTime::fromString(QString::fromLatin1(text.left(20)),
                                            QStringLiteral("dd-MMM-yyyy HH:mm:ss"));
    // Keeps the clock digits and only relabels them as UTC, so neither the machine's zone nor its
    // summer time shifts them. The written offset is then taken off: 08:15 with +0300 is 180
    // minutes, giving 05:15 UTC, while a negative offset is added.
    local.setTimeSpec(Qt::UTC);
    const int sign = text.at(21) == '-' ? -1 : 1;
    const int offset_minutes = text.mid(22, 2).toInt() * 60 + text.mid(24, 2).toInt();
    return local.addSecs(-sign * offset_minutes * 60);
}

TEST(DovecotSeeding, SeededMessagesKeepSenderSubjectDatesSizeAndFlags) {
    const auto seed = [](const std::function<void(SeedMessage&)>& adjust) {
        SeedMessage message;
        adjust(message);
        return message;
    };
    const struct {
        const char* name;
        SeedMessage message;
        QByteArray from;  // as the header arrives
    } cases[] = {
        {"plain, unread, natural size", seed([](SeedMessage& m) {
             m.from_name = "\"Ayse Yilmaz\"";
             m.from_address = "ayse@example.org";
             m.subject = "Fatura";
             m.date_header = "Tue, 05 Mar 2024 08:15:00 +0300";
             m.internal_date = QDateTime(QDate(2024, 3, 5), QTime(5, 15), Qt::UTC);
         }),
         "\"Ayse Yilmaz\" <ayse@example.org>"},
        {"encoded subject, seen, padded to an exact size", seed([](SeedMessage& m) {
             m.from_address = "news@example.com";
             m.subject = "=?utf-8?B?w5Z6ZWwgxLBuZGlyaW0=?=";
             m.date_header = "Sun, 31 Dec 2023 23:59:59 +0000";
             m.internal_date = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC);
             m.size = 5000;
             m.seen = true;
         }),
         "news@example.com"},
        {"size one byte past whole padding lines", seed([](SeedMessage& m) {
             m.subject = "odd size";
             m.size = 1001;
         }),
         "sender@example.org"},
    };
    QList<SeedMessage> messages;
    for (const auto& c : cases) {
        messages.append(c.message);
    }
    // Uses a server of its own instead of the fixture's, so INBOX holds just these messages and
    // case i can be fetched as sequence number i + 1.
    DovecotServer fresh;
    fresh.start();
    fresh.seed(messages);
    Session session(fresh);
    ASSERT_TRUE(session.login(fresh.user(), fresh.password()).ok());
    ASSERT_TRUE(session.run(ImapCommand("SELECT").string("INBOX")).ok());

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const QList<QByteArray> lines = session.untagged(
            ImapCommand("FETCH")
                .atom(QByteArray::number(i + 1))
                .raw("(FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT "
                     "DATE)])"),
            QByteArray::number(i + 1) + " FETCH");
        ASSERT_EQ(lines.size(), 1);
        const QByteArray& line = lines.first();
        EXPECT_EQ(line.contains("\\Seen"), c.message.seen);
        EXPECT_EQ(parse_internal_date(line), c.message.internal_date) << line.toStdString();
        EXPECT_TRUE(line.contains("From: " + c.from + "\r\n")) << line.toStdString();
        EXPECT_TRUE(line.contains("Subject: " + c.message.subject + "\r\n"));
        EXPECT_TRUE(line.contains("Date: " + c.message.date_header + "\r\n"));
        // Size 0 stands for a message left at its natural length, which the test does not predict.
        // The blank after the number keeps 5000 from matching 50001.
        if (c.message.size > 0) {
            EXPECT_TRUE(line.contains("RFC822.SIZE " + QByteArray::number(c.message.size) + " "))
                << line.toStdString();
        }
    }
}

TEST_F(DovecotLayout, RestoreBringsBackTheSnapshotAndTheStoreStaysWritable) {
    server.snapshot();
    {
        Session session = logged_in();
        ASSERT_TRUE(session.run(ImapCommand("SELECT").string("INBOX")).ok());
        ASSERT_TRUE(session.run(ImapCommand("STORE").raw("1:* +FLAGS.SILENT (\\Deleted)")).ok());
        ASSERT_TRUE(session.run(ImapCommand("EXPUNGE")).ok());
        // Logging out and leaving the block ends this session before restore() runs, so no
        // connection opened earlier is still in use.
        ASSERT_TRUE(session.run(ImapCommand("LOGOUT")).ok());
    }
    // at() throws on a missing key, so an emptied INBOX has to stay in the counts with 0.
    ASSERT_EQ(server.message_counts().at(QStringLiteral("INBOX")), 0);

    // Twice: the first restore must not have used up or changed the snapshot.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        server.restore();
        EXPECT_EQ(server.message_counts(), STANDARD_COUNTS);
        Session session = logged_in();
        EXPECT_EQ(session.status_messages("[Gmail]/All Mail"), 5);
        ASSERT_TRUE(session.run(ImapCommand("SELECT").string("INBOX")).ok());
        // Deleting one message shows that the restored store accepts changes, and leaves 2 in
        // INBOX, so the second round passes only if restore() really brings the third back.
        ASSERT_TRUE(session.run(ImapCommand("STORE").raw("1 +FLAGS.SILENT (\\Deleted)")).ok());
        ASSERT_TRUE(session.run(ImapCommand("EXPUNGE")).ok());
        EXPECT_EQ(server.message_counts().at(QStringLiteral("INBOX")), 2);
        ASSERT_TRUE(session.run(ImapCommand("LOGOUT")).ok());
    }
}

TEST_F(DovecotLayout, KilledServerKeepsItsMailAndStartsAgain) {
    // Held in an optional so that the dead connection can be destroyed at a chosen point, before
    // the server starts again.
    std::optional<Session> session = logged_in();
    ASSERT_TRUE(session->run(ImapCommand("SELECT").string("INBOX")).ok());
    server.kill();
    EXPECT_FALSE(server.running());
    EXPECT_THROW(session->run(ImapCommand("NOOP")), MailError);
    session.reset();
    // The server is down at this point, so the counts have to come from the store and not over
    // IMAP.
    EXPECT_EQ(server.message_counts(), STANDARD_COUNTS);

    server.start();
    EXPECT_EQ(logged_in().status_messages("[Gmail]/All Mail"), 5);
}

}  // namespace
