#include <gtest/gtest.h>

#include <QSet>
#include <QTimeZone>

#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;
using Counts = std::map<QString, qsizetype>;

constexpr qsizetype kInbox = 4500;
constexpr qsizetype kUnread = 1500;  // every third inbox message

// The seeding positions of the rows, read from their subjects ("Über N"), each chunk of 100
// put newest first: the server answers a chunk in its own order, which the rows keep.
QList<qsizetype> positions(const svc::SummaryList& rows) {
    QList<qsizetype> found;
    for (const svc::MessageSummary& row : rows) {
        found.append(row.subject.startsWith(u"Über "_qs) ? row.subject.mid(5).toLongLong() : -1);
    }
    for (qsizetype at = 0; at < found.size(); at += 100) {
        std::sort(found.begin() + at, found.begin() + std::min(at + 100, found.size()),
                  std::greater<>());
    }
    return found;
}

// count positions from newest down, step apart.
QList<qsizetype> descending(qsizetype newest, qsizetype count, qsizetype step = 1) {
    QList<qsizetype> list;
    for (qsizetype i = 0; i < count; ++i) list.append(newest - i * step);
    return list;
}

QSet<QByteArray> uid_set(const svc::SummaryList& rows) {
    QSet<QByteArray> uids;
    for (const svc::MessageSummary& row : rows) uids.insert(row.uid);
    return uids;
}

// 4,500 inbox messages, oldest first, each named by its position in an encoded subject; a
// label of 150 and a few in Spam.
class DovecotPages : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        QList<SeedMessage> messages =
            make_messages(kInbox, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
                m.subject = "=?UTF-8?B?w5xiZXI=?= " + QByteArray::number(i);
                m.from_name = "\"Sender " + QByteArray::number(i % 7) + '"';
                m.from_address = "s" + QByteArray::number(i % 7) + "@example.org";
                m.seen = i % 3 != 0;
            });
        SeedMessage label;
        label.folder = u"Work"_qs;
        messages += make_messages(150, label);
        SeedMessage spam;
        spam.folder = u"Spam"_qs;
        spam.subject = "Win a prize";
        messages += make_messages(7, spam);
        server_.seed(messages);
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        svc::detect_all_mail_folder(*mail_);
        svc::detect_trash_folder(*mail_);
    }

    svc::MessagePage page(const QString& folder, qsizetype offset,
                          const QByteArray& criteria = "ALL",
                          const svc::CancelCheck& cancel_check = {}) {
        progress_.clear();
        return svc::fetch_recent_messages(
            *mail_, folder, offset, 2000, criteria,
            [&](qsizetype done, qsizetype total) {
                progress_.append({done, total});
            },
            cancel_check);
    }

    DovecotServer server_;
    std::unique_ptr<svc::Session> mail_;
    QList<std::pair<qsizetype, qsizetype>> progress_;
};

TEST_F(DovecotPages, InboxPagedNewestFirstAndNeverMarkedRead) {
    struct Case {
        qsizetype offset;
        qsizetype rows;
        qsizetype newest;  // position of the first row's message; the rest follow one by one
    } cases[] = {{0, 2000, 4499}, {2000, 2000, 2499}, {4000, 500, 499}, {6000, 0, -1}};
    QSet<QByteArray> seen_uids;
    quint32 uidvalidity = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const svc::MessagePage result = page(u"INBOX"_qs, c.offset);
        EXPECT_EQ(result.total, kInbox);
        EXPECT_EQ(positions(result.messages), descending(c.newest, c.rows));
        if (c.rows > 0) {
            const svc::MessageSummary& first = result.messages.first();
            const qsizetype at = first.subject.mid(5).toLongLong();
            EXPECT_EQ(first.from, QStringLiteral("\"Sender %1\" <s%1@example.org>").arg(at % 7));
            EXPECT_EQ(first.date, u"Mon, 01 Jan 2024 10:00:00 +0000"_qs);
            EXPECT_EQ(first.moment, QDateTime(QDate(2024, 1, 1), QTime(10, 0), QTimeZone::utc()));
            EXPECT_GT(first.size, 0);
            EXPECT_EQ(progress_.last(), std::make_pair(c.rows, c.rows));
        } else {
            EXPECT_TRUE(progress_.isEmpty());
        }
        const QSet<QByteArray> uids = uid_set(result.messages);
        EXPECT_FALSE(seen_uids.intersects(uids));
        seen_uids += uids;
        EXPECT_NE(result.uidvalidity, 0u);
        if (uidvalidity != 0) {
            EXPECT_EQ(result.uidvalidity, uidvalidity);
        }
        uidvalidity = result.uidvalidity;
    }
    EXPECT_EQ(seen_uids.size(), kInbox);
    // The size tab lists in a folder selected read-write, where a plain BODY fetch would
    // mark messages read; BODY.PEEK reads none of them.
    const svc::UidList unread = svc::fetch_uids(*mail_, u"INBOX"_qs, "UNSEEN");
    EXPECT_EQ(svc::_fetch_headers_for_uids(*mail_, unread).size(), kUnread);
    EXPECT_EQ(svc::get_stats(*mail_).unread, kUnread);
    EXPECT_EQ(page(u"INBOX"_qs, 0, "UNSEEN").total, kUnread);
}

TEST_F(DovecotPages, ReadStateFilters) {
    const svc::MessagePage unread = page(u"INBOX"_qs, 0, "UNSEEN");
    EXPECT_EQ(unread.total, kUnread);
    EXPECT_EQ(positions(unread.messages), descending(4497, kUnread, 3));
    // Read are the others: after skipping the 2000 newest, the 1000 oldest of them.
    const svc::MessagePage read = page(u"INBOX"_qs, 2000, "SEEN");
    EXPECT_EQ(read.total, kInbox - kUnread);
    QList<qsizetype> oldest_read;
    for (qsizetype i = 1499; i > 0; --i) {
        if (i % 3 != 0) oldest_read.append(i);
    }
    EXPECT_EQ(positions(read.messages), oldest_read);
}

// A Stop pressed once the third chunk is shown: the chunks already in flight are read and
// dropped.
TEST_F(DovecotPages, StopAfterTheThirdChunkKeepsThreeHundredAndTheTotal) {
    const svc::MessagePage result =
        page(u"INBOX"_qs, 0, "ALL", [&] { return progress_.size() >= 3; });
    EXPECT_EQ(result.total, kInbox);
    EXPECT_EQ(positions(result.messages), descending(4499, 300));
    EXPECT_EQ(progress_.size(), 3);
    // Nothing of the stopped page is left unread on the session.
    EXPECT_EQ(page(u"INBOX"_qs, 4000).messages.size(), 500);
}

TEST_F(DovecotPages, SpamAfterTwoInboxPagesListsSpamOnly) {
    page(u"INBOX"_qs, 0);
    page(u"INBOX"_qs, 2000);
    const svc::MessagePage spam = page(svc::FOLDERS.at(u"spam"_qs), 0);
    EXPECT_EQ(spam.total, 7);
    ASSERT_EQ(spam.messages.size(), 7);
    for (const svc::MessageSummary& row : spam.messages) EXPECT_EQ(row.subject, u"Win a prize"_qs);
}

// Old UIDs of a recreated folder name other messages: the change's own SELECT refuses them,
// and nothing moves.
TEST_F(DovecotPages, RecreatedFolderFailsTheUidvalidityCheck) {
    const svc::MessagePage shown = page(u"Work"_qs, 0);
    ASSERT_EQ(shown.messages.size(), 150);
    ASSERT_NE(shown.uidvalidity, 0u);
    EXPECT_NO_THROW(svc::_select_listed(*mail_, u"Work"_qs, shown.uidvalidity));

    svc::_select(*mail_, u"INBOX"_qs, true);
    ASSERT_TRUE(mail_->command(ImapCommand("DELETE").raw("Work")).ok());
    ASSERT_TRUE(mail_->command(ImapCommand("CREATE").raw("Work")).ok());
    SeedMessage other;
    other.folder = u"Work"_qs;
    other.subject = "Someone else's";
    server_.seed(make_messages(150, other));
    const Counts before = server_.message_counts();

    svc::UidList uids;
    for (const svc::MessageSummary& row : shown.messages.mid(0, 50)) uids.append(row.uid);
    try {
        // What a delete's worker does: the move checks on its own SELECT.
        svc::move_to_trash(*mail_, u"Work"_qs, uids, {}, {}, shown.uidvalidity);
        FAIL() << "moved messages by UIDs of another folder";
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(), svc::UIDVALIDITY_CHANGED + u"Work"_qs);
    }
    EXPECT_EQ(server_.message_counts(), before);
    EXPECT_NE(page(u"Work"_qs, 0).uidvalidity, shown.uidvalidity);
}

}  // namespace
