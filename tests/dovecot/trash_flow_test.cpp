#include <gtest/gtest.h>

#include <cstdlib>

#include "mail/imap_service.h"
#include "mail/resume.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;
using Counts = std::map<QString, qsizetype>;

// 300 messages from news@shop.example in the inbox, 200 from others, some in a label, Spam,
// Sent and Trash: enough for several chunks and for mail that must not move.
QList<SeedMessage> mailbox() {
    QList<SeedMessage> messages =
        make_messages(500, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.from_address =
                i % 5 < 3 ? "news@shop.example" : "friend" + QByteArray::number(i) + "@example.org";
        });
    SeedMessage other;
    other.from_address = "news@shop.example";
    for (const char* folder : {"Work", "Spam", "Sent", "Trash"}) {
        other.folder = QString::fromUtf8(folder);
        messages += make_messages(7, other);
    }
    return messages;
}

class DovecotTrash : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        server_.seed(mailbox());
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        svc::detect_all_mail_folder(*mail_);
        svc::detect_trash_folder(*mail_);
        before_ = server_.message_counts();
    }

    qsizetype total(const Counts& counts) const {
        qsizetype sum = 0;
        for (const auto& [folder, n] : counts) sum += n;
        return sum;
    }

    svc::UidList sender_uids() {
        return svc::fetch_uids(
            *mail_, svc::_ALL_MAIL.get(),
            "FROM " + svc::_quote_search_string(QStringLiteral("news@shop.example")));
    }

    DovecotServer server_;
    std::unique_ptr<svc::Session> mail_;
    Counts before_;
};

TEST_F(DovecotTrash, MovingOneSenderOutOfAllMailPutsExactlyThoseInTrash) {
    const svc::UidList uids = sender_uids();
    ASSERT_EQ(uids.size(), 300 + 7 + 7);  // inbox, label and sent; never Spam or Trash
    QList<qsizetype> progress;
    const qsizetype moved =
        svc::move_to_trash(*mail_, svc::_ALL_MAIL.get(), uids,
                           [&](qsizetype done, qsizetype) { progress.append(done); });
    EXPECT_EQ(moved, 314);
    EXPECT_EQ(progress, (QList<qsizetype>{100, 200, 300, 314}));

    const Counts after = server_.message_counts();
    EXPECT_EQ(after.at(QStringLiteral("INBOX")), before_.at(QStringLiteral("INBOX")) - 300);
    EXPECT_EQ(after.at(QStringLiteral("Work")), 0);
    EXPECT_EQ(after.at(QStringLiteral("Sent")), 0);
    EXPECT_EQ(after.at(QStringLiteral("Spam")), 7);
    EXPECT_EQ(after.at(QStringLiteral("Trash")), 7 + 314);
    EXPECT_EQ(total(after), total(before_));
    EXPECT_TRUE(sender_uids().isEmpty());
    EXPECT_EQ(svc::get_stats(*mail_).total, 200);
}

TEST_F(DovecotTrash, EmptyingTheTrashRemovesOnlyTheTrash) {
    svc::move_to_trash(*mail_, svc::_ALL_MAIL.get(), sender_uids().mid(0, 250));
    const Counts moved = server_.message_counts();
    ASSERT_EQ(moved.at(QStringLiteral("Trash")), 257);

    QList<qsizetype> progress;
    EXPECT_EQ(svc::empty_trash(*mail_, [&](qsizetype done, qsizetype) { progress.append(done); }),
              257);
    EXPECT_EQ(progress, (QList<qsizetype>{100, 200, 257}));
    Counts after = server_.message_counts();
    EXPECT_EQ(after.at(QStringLiteral("Trash")), 0);
    after.erase(QStringLiteral("Trash"));
    Counts expected = moved;
    expected.erase(QStringLiteral("Trash"));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(svc::count_folder(*mail_, svc::_TRASH.get()), 0);
    EXPECT_EQ(svc::empty_trash(*mail_), 0);
}

// The trash counts toward the storage: a move frees nothing, emptying the trash frees exactly
// the sizes of what it held.
TEST_F(DovecotTrash, StorageFallsByWhatEmptyingTheTrashRemoved) {
    const std::optional<svc::Storage> start = svc::get_storage(*mail_);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->limit, qint64(15) << 30);
    EXPECT_GT(start->used, 0);

    QHash<QByteArray, qint64> sizes;
    const svc::UidList moved = svc::keep_from_address(
        *mail_, sender_uids(), QStringLiteral("news@shop.example"), {}, &sizes);
    ASSERT_EQ(moved.size(), 314);
    svc::move_to_trash(*mail_, svc::_ALL_MAIL.get(), moved);
    EXPECT_EQ(svc::get_storage(*mail_), start);

    svc::_select(*mail_, svc::_TRASH.get(), true);
    qint64 in_trash = 0;
    const svc::UidList trash_uids = svc::search_uids(*mail_, "ALL");
    for (const svc::MessageSummary& m : svc::_fetch_headers_for_uids(*mail_, trash_uids)) {
        in_trash += m.size;
    }
    ASSERT_EQ(trash_uids.size(), 7 + 314);
    qint64 moved_bytes = 0;
    for (const qint64 size : std::as_const(sizes)) moved_bytes += size;
    EXPECT_GT(in_trash, moved_bytes);

    EXPECT_EQ(svc::empty_trash(*mail_), 7 + 314);
    const std::optional<svc::Storage> emptied = svc::get_storage(*mail_);
    ASSERT_TRUE(emptied.has_value());
    // The server reports whole units of 1024 bytes, each figure rounded on its own.
    EXPECT_LE(std::abs(emptied->used - (start->used - in_trash)), 1024) << emptied->used;
    EXPECT_EQ(emptied->limit, start->limit);
}

TEST_F(DovecotTrash, StopBetweenChunksLeavesTheRestUntouched) {
    int checks = 0;
    const qsizetype moved = svc::move_to_trash(*mail_, svc::_ALL_MAIL.get(), sender_uids(), {},
                                               [&] { return ++checks > 2; });
    EXPECT_EQ(moved, 200);
    const Counts after = server_.message_counts();
    EXPECT_EQ(after.at(QStringLiteral("Trash")), 7 + 200);
    EXPECT_EQ(total(after), total(before_));
}

TEST_F(DovecotTrash, ServerKilledMidMoveLosesNothing) {
    const svc::UidList uids = sender_uids();
    try {
        svc::move_to_trash(*mail_, svc::_ALL_MAIL.get(), uids, [&](qsizetype done, qsizetype) {
            if (done == 200) server_.kill();
        });
        FAIL() << "the move went on without a server";
    } catch (const MailError& error) {
        EXPECT_FALSE(error.text().isEmpty());
    }
    const Counts after = server_.message_counts();
    // Every message is where it was or in the trash: none lost. The third chunk's COPY went out
    // with the second chunk's STORE and EXPUNGE, so the server may have finished it before it
    // died: then those 100 are in the trash and still in All Mail, never only in neither.
    const qsizetype copied_ahead = total(after) - total(before_);
    EXPECT_TRUE(copied_ahead == 0 || copied_ahead == 100) << copied_ahead;
    EXPECT_EQ(after.at(QStringLiteral("Trash")), 7 + 200 + copied_ahead);
    EXPECT_EQ(after.at(QStringLiteral("Spam")), 7);
}

}  // namespace

namespace {

// A resumable move on the real server: the trash's UIDNEXT goes out with the liveness check, and
// every message of the sender ends in the trash exactly once.
TEST_F(DovecotTrash, AResumableMoveReadsTheTrashFloorAndMovesEveryMessage) {
    const svc::UidList uids = sender_uids();
    std::shared_ptr<svc::Session> shared = std::move(mail_);
    const svc::ChangeReport report = svc::change_resuming(
        shared, {svc::ChangeKind::MoveToTrash, svc::_ALL_MAIL.get(), uids, std::nullopt}, {}, {},
        {});
    EXPECT_EQ(report.done, uids);
    EXPECT_EQ(report.accounted(), uids.size());
    EXPECT_FALSE(shared->closed());
    Counts expected = before_;
    expected[QStringLiteral("INBOX")] -= 300;
    expected[QStringLiteral("Work")] = 0;
    expected[QStringLiteral("Sent")] = 0;
    expected[QStringLiteral("Trash")] += 314;
    EXPECT_EQ(server_.message_counts(), expected);
}

}  // namespace
