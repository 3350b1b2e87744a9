/*
 * Runs the finding, cleaning, scanning, paging and counting jobs and compares what they report
 * with the message counts of the server's store. One server is seeded and snapshotted for the
 * whole suite; before each test the store is restored, a new mail session is opened and wrapped in
 * a Run, and the counts are noted. Tests pass that Run to a job, often hand its result to a second
 * job that changes mail, and compare the counts again. Server settings, folder roles and the
 * fast-move switch are set through free functions, not passed to the Run, so the order of setup
 * matters.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "jobs/cleanings.h"
#include "jobs/listings.h"
#include "mail/mail_error.h"
#include "support/dovecot_server.h"

// The jobs as both programs run them, against a server laid out like Gmail: what each finds is
// what the user would be told, and what it changes is what the folders hold afterwards.

namespace {

namespace svc = imap_service;
using Counts = std::map<QString, qsizetype>;

// Midday UTC falls on the same calendar day in every zone less than twelve hours from UTC, which
// keeps the date ranges clear of day boundaries.
QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

constexpr qint64 LARGE = 150 * 1024;

// The server is static because starting and seeding it once is enough: each test restores the
// snapshot. The Run and the noted counts belong to the single test.
class DovecotJobs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new DovecotServer();
        server_->start();
        QList<SeedMessage> messages;
        // 30 from the sender asked for, ten of them large and twelve unread, over 2023; five of
        // them write its address in capitals.
        messages += make_messages(30, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.from_address = i < 5 ? "INFO@Shop.Example" : "info@shop.example";
            // The months repeat every twelve messages: 0 to 11 and 12 to 23 each cover the year,
            // 24 to 29 January to June. January to May therefore hold three messages each, one of
            // them unread.
            m.internal_date = noon(2023, 1 + static_cast<int>(i % 12), 10);
            m.size = i % 3 == 0 ? LARGE : 0;
            m.seen = i >= 12;
        });
        // An address the FROM search also matches, which is another sender.
        messages += make_messages(6, SeedMessage{}, [](qsizetype, SeedMessage& m) {
            m.from_address = "noinfo@shop.example";
            m.internal_date = noon(2024, 2, 1);
            // Marked seen so that the unread messages in INBOX stay at the twelve above.
            m.seen = true;
        });
        messages += make_messages(8, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.folder = QStringLiteral("Trash");
            // Three from 2020 and five from 2024, so a range ending in 2021 picks out part of the
            // trash and not all of it.
            m.internal_date = noon(i < 3 ? 2020 : 2024, 5, 1);
        });
        server_->seed(messages);
        // Taken after seeding, since this is the state each restore() returns to.
        server_->snapshot();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        server_->restore();
        // The settings must be in place before connect(), and the folder roles are read over the
        // session that connect() returns.
        svc::set_server_settings(server_->settings());
        svc::set_fast_moves(false);
        std::shared_ptr<svc::Session> mail = svc::connect(server_->user(), server_->password());
        svc::set_folder_roles(svc::read_folder_roles(*mail, svc::default_roles()));
        run_ = std::make_unique<jobs::Run>(mail, svc::CancelCheck{}, svc::Resilience{});
        before_ = server_->message_counts();
    }
    void TearDown() override {
        // run_ is still null if the first SetUp failed before creating it; GoogleTest calls
        // TearDown even then.
        if (run_) svc::logout(run_->mail());
    }

    // How each folder's count changed since the test began; folders that did not are left out.
    static std::map<QString, qsizetype> changes(const Counts& before, const Counts& after) {
        std::map<QString, qsizetype> delta;
        for (const auto& [folder, n] : after) {
            const auto was = before.find(folder);
            const qsizetype d = n - (was == before.end() ? 0 : was->second);
            if (d != 0) delta[folder] = d;
        }
        return delta;
    }

    static DovecotServer* server_;
    std::unique_ptr<jobs::Run> run_;
    Counts before_;
};

DovecotServer* DovecotJobs::server_ = nullptr;

TEST_F(DovecotJobs, SenderCleaningMovesExactlyThatAddressWithItsSizes) {
    const jobs::Found found = jobs::find_sender(*run_, {QStringLiteral("info@shop.example")});
    // Capitals in the address are the same sender; noinfo@ is not.
    EXPECT_EQ(found.count(), 30);
    EXPECT_FALSE(found.permanent);
    ASSERT_TRUE(found.bytes().has_value());
    // A lower bound only: the ten large messages account for it, and the other twenty add their
    // natural sizes.
    EXPECT_GE(*found.bytes(), 10 * LARGE);
    // Finding changes nothing: a dry run is only this.
    EXPECT_EQ(server_->message_counts(), before_);

    const jobs::Outcome outcome = jobs::clean_found(*run_, found, {});
    EXPECT_EQ(outcome.change, jobs::Change::Moved);
    EXPECT_EQ(outcome.report.done.size(), 30);
    EXPECT_EQ(outcome.report.accounted(), 30);
    // The cleaning has to report the same number of bytes that the find announced.
    EXPECT_EQ(outcome.bytes, found.bytes());
    EXPECT_EQ(changes(before_, server_->message_counts()),
              (std::map<QString, qsizetype>{{QStringLiteral("INBOX"), -30},
                                            {QStringLiteral("Trash"), 30}}));
}

TEST_F(DovecotJobs, DateRangesTable) {
    struct Case {
        const char* name;
        // Place, first day, end day and read state; an empty day leaves that side open. Days are
        // written day first: 01.06.2023 has to mean 1 June, as 6 January would come before all the
        // mail of 2023.
        jobs::DateRangeCleaning what;
        qsizetype found;
        std::map<QString, qsizetype> changes;
        jobs::Change change;
    } cases[] = {
        {"all_of_2023_read_and_unread",
         {jobs::Place::AllMail, u"01.01.2023"_qs, u"01.01.2024"_qs, jobs::ReadState::Any},
         30,
         {{u"INBOX"_qs, -30}, {u"Trash"_qs, 30}},
         jobs::Change::Moved},
        {"unread_only",
         {jobs::Place::Inbox, u"01.01.2023"_qs, {}, jobs::ReadState::Unread},
         12,
         {{u"INBOX"_qs, -12}, {u"Trash"_qs, 12}},
         jobs::Change::Moved},
        {"read_only_before_a_day",
         {jobs::Place::Inbox, {}, u"01.06.2023"_qs, jobs::ReadState::Read},
         // January to May: fifteen, of which the ten with i >= 12 are read.
         10,
         {{u"INBOX"_qs, -10}, {u"Trash"_qs, 10}},
         jobs::Change::Moved},
        // In the trash the delete is for good: nothing is copied anywhere.
        {"trash_is_permanent",
         {jobs::Place::Trash, {}, u"01.01.2021"_qs, jobs::ReadState::Any},
         3,
         {{u"Trash"_qs, -3}},
         jobs::Change::Deleted},
        {"nothing_in_range",
         {jobs::Place::Spam, u"01.01.2023"_qs, {}, jobs::ReadState::Any},
         0,
         {},
         jobs::Change::Moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs the full store again, or the 30 messages moved by the first would be
        // missing for the second. TearDown logs the old session out before SetUp replaces run_;
        // the framework's own TearDown handles the last one.
        TearDown();
        SetUp();
        // Stays -1 if the callback is never called, which no count can be.
        qsizetype said = -1;
        const jobs::Found found =
            jobs::find_date_range(*run_, c.what, [&](qsizetype n) { said = n; });
        ASSERT_EQ(found.count(), c.found);
        EXPECT_EQ(found.permanent, c.what.place == jobs::Place::Trash);
        if (c.what.read == jobs::ReadState::Any && c.found > 0) {
            EXPECT_EQ(said, c.found);
        }
        // A row that finds nothing stops here, so its change column is not compared; the test only
        // checks that no folder changed.
        if (found.count() == 0) {
            EXPECT_EQ(server_->message_counts(), before_);
            continue;
        }
        const jobs::Outcome outcome = jobs::clean_found(*run_, found, {});
        EXPECT_EQ(outcome.change, c.change);
        EXPECT_EQ(outcome.report.done.size(), c.found);
        EXPECT_EQ(changes(before_, server_->message_counts()), c.changes);
    }
}

TEST_F(DovecotJobs, SizeScanGoesOnThroughItsListAndRefusesAFolderMadeAnew) {
    jobs::SizeScan scan;
    scan.min_bytes = LARGE;
    // Deliberately no divisor of 36, so the last batch with messages is a short one.
    scan.count = 7;
    QSet<QByteArray> large;
    jobs::SizeBatch batch;
    int batches = 0;
    do {
        batch = jobs::scan_sizes(*run_, scan, {});
        for (const svc::MessageSummary& m : batch.found) {
            EXPECT_GE(m.size, LARGE);
            EXPECT_FALSE(large.contains(m.uid)) << "listed twice: " << m.uid.toStdString();
            large.insert(m.uid);
        }
        // The list and its UIDVALIDITY go back into the next call, which lets the scan continue
        // through the same list from a later start.
        scan.listed = batch.listed;
        scan.uidvalidity = batch.uidvalidity;
        scan.start += scan.count;
        // The limit of 20 keeps a scan that never reports its end from hanging the test.
        ++batches;
    } while (!batch.batch.isEmpty() && batches < 20);
    // The large messages were seeded at exactly LARGE bytes, so finding all ten also shows that
    // min_bytes is inclusive.
    EXPECT_EQ(large.size(), 10);
    // 36 in All Mail, seven a batch: six batches, then one that finds the list at its end.
    EXPECT_EQ(batches, 7);

    // Back to the start, where the list still has entries to scan; a value one higher imitates a
    // folder that was deleted and created again.
    scan.start = 0;
    scan.uidvalidity += 1;
    try {
        jobs::scan_sizes(*run_, scan, {});
        ADD_FAILURE() << "a kept list of another UIDVALIDITY was scanned";
    } catch (const MailError& error) {
        EXPECT_EQ(error.key(), u"uidvalidity_changed");
    }
}

TEST_F(DovecotJobs, PageOfUnreadMarkedReadLeavesNoneUnread) {
    jobs::PageRequest request{QStringLiteral("INBOX"), "UNSEEN", std::nullopt, 5};
    const jobs::Page first = jobs::read_page(*run_, request, {});
    ASSERT_EQ(first.page.messages.size(), 5);
    // Describes where the first page ended, so the second continues behind it: 5 of the 12 unread
    // first, then the remaining 7, although up to 100 are asked for.
    request.after = jobs::PageAfter{request.folder,           request.criteria,
                                    first.page.uidvalidity,   first.page.offset,
                                    first.page.taken,         first.next_after};
    request.size = 100;
    const jobs::Page rest = jobs::read_page(*run_, request, {});
    ASSERT_EQ(rest.page.messages.size(), 7);

    jobs::ListedChange change;
    change.kind = svc::ChangeKind::MarkRead;
    change.folder = QStringLiteral("INBOX");
    // UIDs are only valid together with the UIDVALIDITY they were listed under, so the change
    // carries it along.
    change.listed = first.page.uidvalidity;
    for (const jobs::Page* page : {&first, &rest}) {
        for (const svc::MessageSummary& m : page->page.messages) change.uids.append(m.uid);
    }
    const jobs::Outcome outcome = jobs::change_listed(*run_, change, {});
    EXPECT_EQ(outcome.change, jobs::Change::Marked);
    EXPECT_EQ(outcome.report.done.size(), 12);
    // Marking read changes flags only, so no folder gains or loses a message.
    EXPECT_EQ(server_->message_counts(), before_);
    const jobs::Overview overview = jobs::read_overview(*run_);
    EXPECT_EQ(overview.stats.unread, 0);
}

TEST_F(DovecotJobs, OverviewCountsEveryFolderAndEmptyingTheTrashClearsIt) {
    const jobs::Overview overview = jobs::read_overview(*run_);
    // 30 from the sender and 6 from the similar address; the 8 in the trash are not part of the
    // total.
    EXPECT_EQ(overview.stats.total, 36);
    EXPECT_EQ(overview.stats.unread, 12);
    ASSERT_TRUE(overview.folders.has_value());
    EXPECT_FALSE(overview.folders_broken);
    // Starts at -1 so that a folder list without INBOX fails the comparison below.
    qint64 inbox = -1;
    for (const svc::FolderCount& folder : *overview.folders) {
        if (folder.name == u"INBOX") inbox = folder.total;
    }
    EXPECT_EQ(inbox, 36);
    EXPECT_EQ(jobs::count_messages(*run_, jobs::Place::Trash), 8);

    const jobs::Outcome emptied = jobs::empty_trash(*run_, {});
    EXPECT_EQ(emptied.change, jobs::Change::Deleted);
    EXPECT_EQ(emptied.report.done.size(), 8);
    EXPECT_EQ(jobs::count_messages(*run_, jobs::Place::Trash), 0);
    EXPECT_EQ(changes(before_, server_->message_counts()),
              (std::map<QString, qsizetype>{{QStringLiteral("Trash"), -8}}));
}

}  // namespace
