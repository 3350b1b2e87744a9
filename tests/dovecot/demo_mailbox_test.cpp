/*
 * Checks the generated demo mailbox from two sides. The first test starts the demo server, signs
 * in through imap_service and compares the counts it reads with the demo's own summary. The other
 * two need no server: they call generate and summarize directly to check that a seed repeats its
 * mailbox and that the messages have enough variety. All of them pass the same fixed end date, so
 * the results do not depend on the day of the run.
 */
#include "devserver/demo_mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mail/imap_service.h"

namespace {

namespace svc = imap_service;
using namespace Qt::StringLiterals;
using demo_mailbox::DemoServer;
using demo_mailbox::Summary;

// The moment before which all generated mail is dated; the three-year span below is counted back
// from it.
const QDateTime END(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

qsizetype count_if(const QList<SeedMessage>& messages,
                   const std::function<bool(const SeedMessage&)>& test) {
    return std::count_if(messages.begin(), messages.end(), test);
}

// The demo mailbox as the window sees it: signed in with the demo's own address and password,
// the home counts are what the demo says it seeded, and the first size scan (the newest 2000 of
// All Mail) finds messages of 5 MB and more.
TEST(DemoMailbox, HomeCountsEqualWhatTheDemoSeeded) {
    DemoServer demo(demo_mailbox::DEFAULT_SEED, END);
    svc::set_server_settings(demo.settings());
    const std::unique_ptr<svc::Session> mail = svc::connect(demo.user(), demo.password());
    // Detection has to come before the folder names are read through _ALL_MAIL and _TRASH below.
    svc::detect_all_mail_folder(*mail);
    svc::detect_trash_folder(*mail);

    const Summary& seeded = demo.summary();
    EXPECT_EQ(demo.user(), demo_mailbox::ADDRESS);
    EXPECT_EQ(svc::get_stats(*mail), (svc::AccountStats{seeded.all_mail, seeded.inbox_unread}));
    EXPECT_EQ(svc::count_folder(*mail, svc::_TRASH.get()), seeded.folders.at(u"Trash"_s));
    EXPECT_EQ(svc::count_folder(*mail, svc::FOLDERS.at(u"spam"_s)), seeded.folders.at(u"Spam"_s));

    svc::_select(*mail, svc::_ALL_MAIL.get(), true);
    const svc::UidList all = svc::search_uids(*mail, "ALL");
    // Besides checking the size, this keeps the index below from going negative.
    ASSERT_GT(all.size(), 2000);
    // The UIDs are taken to be in ascending order, so this is the lowest of the newest 2000: with
    // 2500 messages it is the one at index 500.
    const qint64 oldest_scanned = all[all.size() - 2000].toLongLong();
    // LARGER leaves out the given size itself, so one byte less than 5 * 1024 * 1024 also finds a
    // message of exactly 5 MB.
    const svc::UidList large = svc::search_uids(*mail, "LARGER 5242879");
    EXPECT_GE(
        std::count_if(large.begin(), large.end(),
                      [&](const QByteArray& uid) { return uid.toLongLong() >= oldest_scanned; }),
        3);
    svc::logout(*mail);
}

// Repeating seed 7 must give an equal summary. Seed 8 must change the digest and the unread count,
// but not the number of messages in each folder.
TEST(DemoMailbox, SameSeedSameMailboxOtherSeedAnother) {
    const Summary first = demo_mailbox::summarize(demo_mailbox::generate(7, END));
    EXPECT_EQ(demo_mailbox::summarize(demo_mailbox::generate(7, END)), first);
    const Summary other = demo_mailbox::summarize(demo_mailbox::generate(8, END));
    EXPECT_NE(other.digest, first.digest);
    EXPECT_NE(other.inbox_unread, first.inbox_unread);
    // The layout stays; only the messages differ.
    EXPECT_EQ(other.folders, first.folders);
}

// What every screen needs to have something to show.
TEST(DemoMailbox, ShapeOfTheMailbox) {
    const QList<SeedMessage> messages = demo_mailbox::generate(demo_mailbox::DEFAULT_SEED, END);
    const Summary summary = demo_mailbox::summarize(messages);
    EXPECT_EQ(summary.folders.at(u"INBOX"_s), 20000);
    for (const QString& folder : {u"Sent"_s, u"Spam"_s, u"Trash"_s, u"Ödemeler"_s}) {
        // at() throws for a folder that is not there, so a missing one is counted as 0 and
        // reported by name.
        EXPECT_GT(summary.folders.count(folder) ? summary.folders.at(folder) : 0, 0)
            << folder.toStdString();
    }
    EXPECT_GE(summary.senders, 55);
    EXPECT_LE(summary.senders, 65);

    const QDateTime oldest = messages.first().internal_date;
    // Three years back from END is noon on 1 June 2023, and the oldest message must fall within
    // the two days after it. first() and last() are the oldest and newest only because the list is
    // sorted, which is checked below.
    EXPECT_GE(oldest, END.addYears(-3));
    EXPECT_LT(oldest, END.addYears(-3).addDays(2));
    EXPECT_LT(messages.last().internal_date, END);
    EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end(),
                               [](const SeedMessage& a, const SeedMessage& b) {
                                   return a.internal_date < b.internal_date;
                               }));

    // A few senders write much of the inbox.
    std::map<QByteArray, qsizetype> per_sender;
    for (const SeedMessage& m : messages) {
        if (m.folder == u"INBOX") ++per_sender[m.from_address];
    }
    std::vector<qsizetype> counts;
    for (const auto& [sender, count] : per_sender) counts.push_back(count);
    // Sorting through reverse iterators puts the largest counts first. The top four senders
    // together must have written more than 6666 of the 20000 inbox messages.
    std::sort(counts.rbegin(), counts.rend());
    EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3], 20000 / 3);

    // at_least is a lower bound, except that 0 means none may be found. The first row uses this
    // the other way round: it looks for messages under 2048 bytes and expects no match.
    const struct {
        const char* what;
        std::function<bool(const SeedMessage&)> test;
        qsizetype at_least;
    } cases[] = {
        {"2 KB and up", [](const SeedMessage& m) { return m.size < 2048; }, 0},
        {"several megabytes", [](const SeedMessage& m) { return m.size >= 5 << 20; }, 10},
        {"unread in INBOX", [](const SeedMessage& m) { return m.folder == u"INBOX" && !m.seen; },
         1000},
        {"UTF-8 subjects", [](const SeedMessage& m) { return m.subject.contains("=?UTF-8?"); },
         100},
        {"ISO-8859-9 subjects",
         [](const SeedMessage& m) { return m.subject.contains("=?ISO-8859-9?Q?"); }, 100},
        {"encoded sender names", [](const SeedMessage& m) { return m.from_name.startsWith("=?"); },
         100},
    };
    for (const auto& c : cases) {
        const qsizetype found = count_if(messages, c.test);
        if (c.at_least == 0) {
            EXPECT_EQ(found, 0) << c.what;
        } else {
            EXPECT_GE(found, c.at_least) << c.what;
        }
    }
    // With the row above, this keeps the unread inbox mail between 1000 and 9999 messages.
    EXPECT_LT(summary.inbox_unread, 20000 / 2);
}

}  // namespace
