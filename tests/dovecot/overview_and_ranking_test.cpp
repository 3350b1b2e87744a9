// The folder overview and the sender ranking against the private Gmail-like Dovecot.
#include <gtest/gtest.h>

#include <QHash>

#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

}  // namespace

namespace imap_service {
void PrintTo(const FolderCount& row, std::ostream* os) {
    *os << row.name.toStdString() << " [" << row.folder_ref.toStdString() << "] " << row.total
        << '/' << row.unread;
}
void PrintTo(const SenderCount& pair, std::ostream* os) {
    *os << pair.sender.toStdString() << " [" << pair.address.toStdString() << "]: " << pair.count;
}
}  // namespace imap_service

namespace {

class DovecotOverview : public testing::Test {
protected:
    void connect(const QList<SeedMessage>& messages) {
        server_.start();
        server_.seed(messages);
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        svc::detect_all_mail_folder(*mail_);
        svc::detect_trash_folder(*mail_);
    }

    DovecotServer server_;
    std::unique_ptr<svc::Session> mail_;
};

TEST_F(DovecotOverview, FourteenFoldersLargestFirstWithTheirCounts) {
    // Seeding folder, messages, unread among them; every total differs, so the order is fixed.
    const struct {
        QString folder;
        qsizetype total;
        qsizetype unread;
    } seeded[] = {
        {u"INBOX"_qs, 40, 7},   {u"Work"_qs, 12, 0},        {u"Work/2024"_qs, 11, 11},
        {u"Müşteri"_qs, 9, 2},  {u"Travel Plans"_qs, 8, 1}, {u"R&D"_qs, 7, 0},
        {u"Receipts"_qs, 6, 6}, {u"Family"_qs, 5, 1},       {u"Newsletters"_qs, 4, 4},
        {u"Sent"_qs, 3, 0},     {u"Trash"_qs, 2, 1},        {u"Spam"_qs, 1, 1},
    };
    QList<SeedMessage> messages;
    for (const auto& s : seeded) {
        messages += make_messages(s.total, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
            m.folder = s.folder;
            m.seen = i >= s.unread;
        });
    }
    connect(messages);
    const auto counts = server_.message_counts();

    Progress progress;
    const QList<svc::FolderCount> rows =
        svc::get_all_folders_with_counts(*mail_, [&](qsizetype i, qsizetype n) {
            progress.append({i, n});
        });

    // All Mail holds everything but Trash and Spam: 105 messages, 32 of them unread.
    const QList<svc::FolderCount> expected = {
        {u"[Gmail]/All Mail"_qs, u"\"[Gmail]/All Mail\""_qs, 105, 32},
        {u"INBOX"_qs, u"INBOX"_qs, 40, 7},
        {u"Work"_qs, u"Work"_qs, 12, 0},
        {u"Work/2024"_qs, u"Work/2024"_qs, 11, 11},
        {u"Müşteri"_qs, u"M&APwBXw-teri"_qs, 9, 2},
        {u"Travel Plans"_qs, u"\"Travel Plans\""_qs, 8, 1},
        {u"R&D"_qs, u"R&-D"_qs, 7, 0},
        {u"Receipts"_qs, u"Receipts"_qs, 6, 6},
        {u"Family"_qs, u"Family"_qs, 5, 1},
        {u"Newsletters"_qs, u"Newsletters"_qs, 4, 4},
        {u"[Gmail]/Sent Mail"_qs, u"\"[Gmail]/Sent Mail\""_qs, 3, 0},
        {u"[Gmail]/Trash"_qs, u"[Gmail]/Trash"_qs, 2, 1},
        {u"[Gmail]/Spam"_qs, u"[Gmail]/Spam"_qs, 1, 1},
        {u"[Gmail]"_qs, u"[Gmail]"_qs, 0, 0},
    };
    EXPECT_EQ(rows, expected);
    // The container may be refused, but it is answered: every entry reports its position.
    ASSERT_EQ(progress.size(), 14);
    EXPECT_EQ(progress.last(), (std::pair<qsizetype, qsizetype>{14, 14}));
    // Only read: nothing moved.
    EXPECT_EQ(server_.message_counts(), counts);
}

TEST_F(DovecotOverview, RankingSamplesTheNewestAndCountsTheWholeFolder) {
    // 7000 messages in arrival order. The oldest 2000 hold a sender that is never sampled and
    // half of the shop's mail; the newest 5000 hold the shop, a bank, Ann and many people.
    QHash<QByteArray, qsizetype> seeded;  // messages per address
    const QList<SeedMessage> messages =
        make_messages(7000, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
            m.size = 4096;
            if (i < 2000) {
                m.from_name = i % 2 ? "Shop" : "Old Archive";
                m.from_address = i % 2 ? "news@shop.example" : "old@archive.example";
            } else if (i % 5 == 0) {
                m.from_name = "Shop";
                m.from_address = "news@shop.example";
            } else if (i % 5 == 1) {
                m.from_name = "=?utf-8?B?QmFua8Sx?=";  // "Bankı", encoded
                m.from_address = "alerts@bank.example";
            } else if (i % 5 == 2) {
                m.from_name = "\"Ann\"";
                m.from_address = "ann@example.org";
            } else {
                m.from_name = {};
                m.from_address = "person" + QByteArray::number(i % 97) + "@example.org";
            }
            ++seeded[m.from_address];
        });
    connect(messages);
    const auto counts = server_.message_counts();

    Progress progress;
    const QList<svc::SenderCount> ranking = svc::get_top_senders(
        *mail_, {}, svc::TOP_SENDERS_SCAN, [&](qsizetype done, qsizetype total) {
            progress.append({done, total});
        });

    ASSERT_EQ(ranking.size(), 30);
    // The shop's exact count includes the 1000 messages outside the sample; the bank and Ann
    // tie on 1000 and keep the order in which they first appeared. Each weighs its 1000
    // messages in the sample, never the shop's older ones.
    // Each also carries the Date of its newest sampled message; the seeded ones offer no way out.
    const QDateTime newest = SeedMessage{}.internal_date;
    EXPECT_EQ(ranking[0], (svc::SenderCount{u"Shop <news@shop.example>"_qs, 2000,
                                            u"news@shop.example"_qs, 1000 * 4096, {}, {}, newest}));
    EXPECT_EQ(ranking[1], (svc::SenderCount{u"Bankı <alerts@bank.example>"_qs, 1000,
                                            u"alerts@bank.example"_qs, 1000 * 4096, {}, {}, newest}));
    EXPECT_EQ(ranking[2], (svc::SenderCount{u"\"Ann\" <ann@example.org>"_qs, 1000,
                                            u"ann@example.org"_qs, 1000 * 4096, {}, {}, newest}));
    for (qsizetype i = 3; i < ranking.size(); ++i) {
        const QByteArray address = ranking[i].sender.toLatin1();
        EXPECT_TRUE(address.startsWith("person")) << address.toStdString();
        EXPECT_EQ(ranking[i].address, ranking[i].sender);
        EXPECT_EQ(ranking[i].count, seeded.value(address)) << address.toStdString();
        EXPECT_GE(ranking[i - 1].count, ranking[i].count);
    }
    EXPECT_EQ(progress.size(), 50);
    EXPECT_EQ(progress.last(), (std::pair<qsizetype, qsizetype>{5000, 5000}));
    EXPECT_EQ(server_.message_counts(), counts);
    // The ranking only peeks: every message is as unread as it was seeded.
    svc::_select(*mail_, u"INBOX"_qs, true);
    EXPECT_EQ(svc::search_uids(*mail_, "SEEN").size(), 0);
}

}  // namespace
