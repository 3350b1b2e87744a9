#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "account/unsubscribe_record.h"

namespace {

namespace record = unsubscribe_record;

// The owner, group and other bits; the "user" ones repeat the owner's for the file's owner.
constexpr int kOwnerGroupOther = 0x7077;

const QDateTime ON(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

TEST(UnsubscribeRecord, MarksOfRankedSenders) {
    const QList<record::Entry> entries = {
        {u"me@gmail.com"_qs, u"news@shop.example"_qs, u"<weekly.shop.example>"_qs, ON,
         u"one-click"_qs},
    };
    struct Case {
        const char* name;
        QString account;
        QString sender;
        QString list_id;
        QDateTime newest;
        std::optional<bool> still_sending;  // none: not marked
    } cases[] = {
        {"same sender, nothing new", u"me@gmail.com"_qs, u"news@shop.example"_qs, {}, ON.addDays(-3),
         false},
        {"address in another case", u"me@gmail.com"_qs, u"NEWS@Shop.Example"_qs, {}, ON, false},
        {"within the week", u"me@gmail.com"_qs, u"news@shop.example"_qs, {}, ON.addDays(7), false},
        {"past the week", u"me@gmail.com"_qs, u"news@shop.example"_qs, {},
         ON.addDays(7).addSecs(1), true},
        {"the list under another address", u"me@gmail.com"_qs, u"promo@shop.example"_qs,
         u"<weekly.shop.example>"_qs, ON.addDays(30), true},
        {"date unknown", u"me@gmail.com"_qs, u"news@shop.example"_qs, {}, QDateTime(), false},
        {"another account", u"other@gmail.com"_qs, u"news@shop.example"_qs, {}, ON, std::nullopt},
        {"another sender", u"me@gmail.com"_qs, u"friend@example.org"_qs, {}, ON, std::nullopt},
        {"no address and no list", u"me@gmail.com"_qs, {}, {}, ON, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<record::Mark> mark =
            record::mark_of(entries, c.account, c.sender, c.list_id, c.newest);
        ASSERT_EQ(mark.has_value(), c.still_sending.has_value()) << c.name;
        if (!mark) continue;
        EXPECT_EQ(mark->on, ON) << c.name;
        EXPECT_EQ(mark->still_sending, *c.still_sending) << c.name;
    }
}

// The file is made in a folder that may not exist yet, only its owner can read it, and a second
// unsubscribe from the same sender replaces the first.
TEST(UnsubscribeRecord, KeptPrivatelyOneEntryPerSender) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Postrake/unsubscribes.json"_qs);
    const record::Entry first{u"me@gmail.com"_qs, u"news@shop.example"_qs, {}, ON, u"mail"_qs};
    const record::Entry other{u"me@gmail.com"_qs, u"deals@x.example"_qs, {}, ON, u"mail"_qs};
    record::Entry again = first;
    again.on = ON.addDays(2);
    again.how = u"one-click"_qs;
    ASSERT_TRUE(record::add(file, first));
    ASSERT_TRUE(record::add(file, other));
    ASSERT_TRUE(record::add(file, again));
    EXPECT_EQ(record::load(file), (QList<record::Entry>{other, again}));
    EXPECT_EQ(QFile::permissions(file) & kOwnerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(dir.filePath(u"Postrake"_qs)) & kOwnerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
