/*
 * Runs a date search, a read filter and a move to the trash against a seeded Dovecot server and
 * compares what was found, what was moved and what each folder holds afterwards. SetUp seeds the
 * mailbox, signs in, detects the All Mail and Trash folders and keeps the starting counts. The
 * table test then puts the mailbox back before each case, so no case sees the moves of another.
 * The detected folder names are held outside the session, so the new session of each case needs no
 * new detection.
 */
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;
using Counts = std::map<QString, qsizetype>;

// Midday in UTC stays well away from the change of day at either end of a range.
QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

// What the date-range screen's worker does: the date search, the read filter, the move.
struct RangeRun {
    // Counted before the read filter is applied, so it can be larger than moved.
    qsizetype found = 0;
    qsizetype moved = -1;  // -1: nothing was left to move
};

// Leaves moved at -1 when the search or the filter gives an empty list, which keeps "no move was
// made" apart from a move of 0 messages.
RangeRun delete_range(svc::Session& mail, const QString& folder, const QString& since,
                      const QString& before, const QByteArray& filter) {
    RangeRun run;
    svc::UidList uids = svc::fetch_uids_by_date_range(mail, folder, since, before,
                                                      [&](qsizetype n) { run.found = n; });
    // "all" skips the filter; another value is passed on as the search key that a message has to
    // match.
    if (filter != "all") uids = svc::keep_matching(mail, folder, uids, filter);
    if (!uids.isEmpty()) run.moved = svc::move_to_trash(mail, folder, uids);
    return run;
}

class DovecotDateRange : public testing::Test {
protected:
    void SetUp() override {
        QList<SeedMessage> messages;
        // 2022-12-31 .. 2024-01-01, one message a day in the inbox.
        for (QDate day(2022, 12, 31); day <= QDate(2024, 1, 1); day = day.addDays(1)) {
            SeedMessage m;
            m.internal_date = QDateTime(day, QTime(12, 0), Qt::UTC);
            m.seen = true;
            messages.append(m);
        }
        // 500 in March 2023 in a label, 20 of them unread.
        messages += make_messages(500, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.folder = QStringLiteral("Projects");
            // The days run from 1 to 28, so the whole label lies before the 29 March used as an
            // end date below.
            m.internal_date = noon(2023, 3, 1 + static_cast<int>(i % 28));
            m.seen = i >= 20;
        });
        // Five messages from 2019 and five from 2023 in each folder, so a range ending in 2020
        // takes half of them. It also shows if Spam or Trash leaks into a search of All Mail.
        for (const char* folder : {"Spam", "Trash"}) {
            messages += make_messages(10, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
                m.folder = QString::fromUtf8(folder);
                m.internal_date = noon(i < 5 ? 2019 : 2023, 6, 1);
            });
        }
        server_.start();
        server_.seed(messages);
        // The settings name the server to connect to, so they have to be in place before connect.
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        svc::detect_all_mail_folder(*mail_);
        svc::detect_trash_folder(*mail_);
        before_ = server_.message_counts();
    }

    // The total over all folders. It must not change, since a move takes a message elsewhere but
    // loses none.
    static qsizetype sum(const Counts& counts) {
        qsizetype n = 0;
        for (const auto& [folder, count] : counts) n += count;
        return n;
    }

    DovecotServer server_;
    std::unique_ptr<svc::Session> mail_;
    Counts before_;
};

TEST_F(DovecotDateRange, RangesFiltersAndFoldersTable) {
    // Trash starts with 10 messages, so trash_after is 10 plus those that came in from elsewhere.
    // For "unread_filter" the end day is excluded: 28 inbox days and 500 in the label make 528
    // found, the 20 unread ones are moved, and Trash holds 30.
    struct Case {
        const char* name;
        QString folder;
        QString since;
        QString before;
        QByteArray filter;
        RangeRun expected;
        qsizetype trash_after;  // messages in Trash afterwards
    } cases[] = {
        // The inbox holds one message a day; the label adds 500 in March 2023.
        {"start_only", svc::_ALL_MAIL.get(), u"31.12.2023"_qs, {}, "all", {2, 2}, 12},
        {"end_only_excludes_the_end_day",
         svc::_ALL_MAIL.get(),
         {},
         u"01.01.2023"_qs,
         "all",
         {1, 1},
         11},
        {"both_ends", u"INBOX"_qs, u"01.12.2023"_qs, u"31.12.2023"_qs, "all", {30, 30}, 40},
        {"unread_filter",
         svc::_ALL_MAIL.get(),
         u"01.03.2023"_qs,
         u"29.03.2023"_qs,
         "UNSEEN",
         {528, 20},
         30},
        {"filter_leaves_nothing",
         u"INBOX"_qs,
         u"01.03.2023"_qs,
         u"29.03.2023"_qs,
         "UNSEEN",
         {28, -1},
         10},
        {"nothing_in_range", svc::_ALL_MAIL.get(), u"01.01.2030"_qs, {}, "all", {0, -1}, 10},
        {"spam", svc::FOLDERS.at(u"spam"_qs), {}, u"01.01.2020"_qs, "all", {5, 5}, 15},
        // Moving within the trash leaves the messages in the trash.
        {"trash_as_folder", svc::_TRASH.get(), {}, u"01.01.2020"_qs, "SEEN", {5, -1}, 10},
        {"trash_as_folder_unseen", svc::_TRASH.get(), {}, u"01.01.2020"_qs, "UNSEEN", {5, 5}, 10},
    };
    server_.snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session goes before its server stops, and the stored mailbox is put back only while
        // the server is down. The new settings must then be set before signing in again.
        mail_.reset();
        server_.stop();
        server_.restore();
        server_.start();
        svc::set_server_settings(server_.settings());
        mail_ = svc::connect(server_.user(), server_.password());
        const RangeRun run = delete_range(*mail_, c.folder, c.since, c.before, c.filter);
        EXPECT_EQ(run.found, c.expected.found);
        EXPECT_EQ(run.moved, c.expected.moved);
        const Counts after = server_.message_counts();
        EXPECT_EQ(after.at(u"Trash"_qs), c.trash_after);
        EXPECT_EQ(sum(after), sum(before_));
    }
}

TEST_F(DovecotDateRange, ABadMonthFailsAfterTheSelectAndSendsNoSearch) {
    try {
        // Read as day.month.year, this is month 13. The error has to leave delete_range before the
        // move is reached.
        delete_range(*mail_, svc::_ALL_MAIL.get(), u"01.13.2023"_qs, {}, "all");
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(), u"Geçersiz ay: 13"_qs);
    }
    EXPECT_EQ(server_.message_counts(), before_);
    // The session is still in step for the next command.
    EXPECT_EQ(svc::count_folder(*mail_, svc::_TRASH.get()), 10);
}

}  // namespace
