// The manual-delete screen in the window, against the private Dovecot: paging through 4,500
// inbox messages, Spam after two pages of the inbox, Stop after the third chunk, presses that
// supersede a running fetch, a delete after a sort, a delete refused for rows of a folder that
// was made anew, a connection cut in the middle of a page, a folder asked for by another screen,
// and Dates of every form sorted by their moment with a message whose Subject cannot be decoded.
// Messages are counted per folder before and after, so lost mail is caught.
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeZone>
#include <QTreeView>
#include <algorithm>

#include "app/result_table.h"
#include "app/screens/manuel_request.h"
#include "app/screens/message_pages.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;
using Counts = std::map<QString, qsizetype>;

const QString MENU = u"manuel_folder_var"_s;
const QString TREE = u"manuel_tree"_s;
const QString PAGE = u"manuel_page_label"_s;
const QString STOP = u"manuel_stop_btn"_s;
const QString DELETE_STOP = u"manuel_delete_stop_btn"_s;
const QString STOPPED_WAITING = u"Stopped before it started; nothing was done."_s;
const QString FETCH = u"manuel_fetch_btn"_s;
const QString NEXT = u"manuel_next_btn"_s;
const QString DELETE = u"manuel_delete_btn"_s;

// n inbox messages named "M <position>", oldest first, and spam messages "S <position>".
QList<SeedMessage> mailbox(qsizetype n, qsizetype spam = 30) {
    QList<SeedMessage> messages = make_messages(n, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.subject = "M " + QByteArray::number(i);
        m.seen = i % 3 != 0;
        m.size = i % 2 == 0 ? 3000 : 0;
        m.internal_date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60);
    });
    messages += make_messages(spam, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.folder = u"Spam"_s;
        m.subject = "S " + QByteArray::number(i);
    });
    return messages;
}

// The subjects of the positions from newest down, count of them, sorted as text.
QStringList expected_subjects(const char* prefix, qsizetype newest, qsizetype count) {
    QStringList subjects;
    for (qsizetype i = 0; i < count; ++i) {
        subjects.append(QString::fromLatin1(prefix) + QString::number(newest - i));
    }
    subjects.sort();
    return subjects;
}

class ManuelScreenTest : public gui::DovecotScreenTest {
protected:
    void open_screen(qsizetype inbox, const QString& lang = u"en"_s, qsizetype spam = 30) {
        open(mailbox(inbox, spam), u"nav_manuel"_s, lang);
        before_ = counts();
    }

    ResultTable* tree() { return window_->find<ResultTable>(TREE); }
    void choose(const QString& value) {
        auto* menu = window_->find<QComboBox>(MENU);
        menu->setCurrentIndex(menu->findText(value));
    }
    // Neither the page fetch nor a delete runs.
    bool stop_hidden() {
        return window_->find<QPushButton>(STOP)->isHidden() &&
               window_->find<QPushButton>(DELETE_STOP)->isHidden();
    }
    bool finished() {
        return gui::wait_until([&] { return stop_hidden(); }) && gui::wait_for_workers() &&
               gui::wait_until([&] { return stop_hidden(); });
    }
    // Presses a button and waits until its work is shown.
    void press(const QString& button) {
        window_->click(button);
        ASSERT_TRUE(finished());
    }
    QString page_text() { return window_->text(PAGE); }

    QStringList sorted_subjects() {
        QStringList subjects = gui::column(*tree(), 0);
        subjects.sort();
        return subjects;
    }
    void select_rows(int first, int last) { gui::select_rows(*tree(), first, last); }
    std::shared_ptr<MessageListState> list_state() {
        return window_->app().screen_states()->of<MessageListState>(u"manuel_pages"_s);
    }

    void expect_moved(const Counts& changes) {
        Counts expected = before_;
        for (const auto& [folder, change] : changes) expected[folder] += change;
        EXPECT_EQ(counts(), expected);
    }

    Counts before_;
};

struct PagePress {
    QString button;
    QString folder;  // chosen in the menu before the press; empty keeps it
    QString text;
    QStringList subjects;  // sorted
};

TEST_F(ManuelScreenTest, PagesThroughTheInboxAndKeepsTheOffsetForSpam) {
    open_screen(4500, u"tr"_s);
    const QList<PagePress> presses = {
        {FETCH, {}, u"1-2000 / 4500 mail"_s, expected_subjects("M ", 4499, 2000)},
        {NEXT, {}, u"2001-4000 / 4500 mail"_s, expected_subjects("M ", 2499, 2000)},
        {NEXT, {}, u"4001-4500 / 4500 mail"_s, expected_subjects("M ", 499, 500)},
        {NEXT, {}, u"4501-4500 / 4500 mail"_s, {}},
        {FETCH, {}, u"1-2000 / 4500 mail"_s, expected_subjects("M ", 4499, 2000)},
        {NEXT, {}, u"2001-4000 / 4500 mail"_s, expected_subjects("M ", 2499, 2000)},
        // Spam after two pages of the inbox: its third page, which is beyond its 30.
        {NEXT, u"Spam"_s, u"4001-4000 / 30 mail"_s, {}},
        {FETCH, u"Spam"_s, u"1-30 / 30 mail"_s, expected_subjects("S ", 29, 30)},
    };
    for (const PagePress& p : presses) {
        SCOPED_TRACE(p.text.toStdString());
        if (!p.folder.isEmpty()) choose(p.folder);
        press(p.button);
        EXPECT_EQ(page_text(), p.text);
        EXPECT_EQ(sorted_subjects(), p.subjects);
    }
    expect_moved({});
    EXPECT_TRUE(session_lock_free());
}

TEST_F(ManuelScreenTest, StopAfterThreeChunksShowsWhatWasTakenInAndTheNextPageGoesOnAfterIt) {
    open_screen(4500);
    gui::WidgetHistory history(window_->app(), {PAGE});
    // Every chunk of the page is in flight at once: the server's answers pass until three
    // chunks are complete, then wait. A fourth that the worker already awaits when Stop comes
    // is taken in; every answer in flight after it is read and dropped.
    relay_->arm_hold_after("UID FETCH", 3);
    window_->click(FETCH);
    ASSERT_TRUE(gui::wait_until([&] { return history.of(PAGE).contains(u"300/2000 loading..."_s); }));
    EXPECT_FALSE(stop_hidden());
    window_->click(STOP);
    relay_->release();
    ASSERT_TRUE(finished());
    const QStringList lines = history.of(PAGE);
    ASSERT_GE(lines.size(), 4) << lines.join(u" | ").toStdString();
    const qsizetype shown = tree()->row_count();
    EXPECT_TRUE(shown == 300 || shown == 400) << shown;
    QStringList expected = {QString(), u"Fetching emails..."_s};
    for (qsizetype done = 100; done <= shown; done += 100) {
        expected.append(u"%1/2000 loading..."_s.arg(done));
    }
    expected.append(u"1-%1 / 4500 emails (stopped)"_s.arg(shown));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 4499, shown));
    // Sizes in whole KB: even positions 3000 bytes, odd ones under 1 KB.
    for (int row = 0; row < tree()->row_count(); ++row) {
        const qsizetype position = tree()->cells(row)[0].mid(2).toLongLong();
        EXPECT_EQ(tree()->cells(row)[3], position % 2 == 0 ? u"2"_s : u"0"_s);
    }
    // The next page starts with the first message the stopped one never showed.
    press(NEXT);
    EXPECT_EQ(page_text(), u"%1-%2 / 4500 emails"_s.arg(shown + 1).arg(shown + 2000));
    EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 4499 - shown, 2000));
}

// A first-page press while a fetch waits for its second chunk: the table empties at once, the
// old fetch ends at its next chunk without a trace, and only the new folder's rows are shown.
TEST_F(ManuelScreenTest, FirstPagePressDuringARunningFetchShowsOnlyTheNewFetch) {
    open_screen(4500);
    relay_->arm("UID FETCH", 2, gui::ImapRelay::Gate::HoldReplies);
    window_->click(FETCH);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    ASSERT_TRUE(gui::wait_until([&] { return tree()->row_count() == 0 && !stop_hidden(); }));
    gui::WidgetHistory history(window_->app(), {PAGE});
    // The page's twenty chunks go out in one flight; the relay may still be reading its end.
    ASSERT_TRUE(gui::wait_until(
        [&] { return relay_->commands().filter(u"UID FETCH"_s).size() == 20; }));
    const qsizetype fetches_before = relay_->commands().filter(u"UID FETCH"_s).size();
    choose(u"Spam"_s);
    window_->click(FETCH);
    EXPECT_EQ(tree()->row_count(), 0);
    relay_->release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"1-30 / 30 emails"_s);
    EXPECT_EQ(sorted_subjects(), expected_subjects("S ", 29, 30));
    // The first value is what the old fetch showed before the press.
    for (const QString& line : history.of(PAGE).mid(1)) {
        EXPECT_FALSE(line.contains(u"4500"_s) || line.contains(u"/2000"_s)) << line.toStdString();
    }
    // The superseded fetch sent no further chunk; the new one sent its one.
    EXPECT_EQ(relay_->commands().filter(u"UID FETCH"_s).size(), fetches_before + 1);
    EXPECT_TRUE(session_lock_free());
}

// Two presses in a row: the later one wins, the earlier one leaves nothing on the screen. A
// next page goes on after the page shown, never after one that was not: pressed before any page
// arrived it lists the first, and twice in a row it lists the page after the one shown.
TEST_F(ManuelScreenTest, TwoQuickPressesShowOnlyTheLastPageAndSkipNothing) {
    open_screen(4500);
    gui::WidgetHistory history(window_->app(), {PAGE});
    window_->click(FETCH);
    window_->click(NEXT);
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"1-2000 / 4500 emails"_s);
    EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 4499, 2000));
    EXPECT_EQ(history.of(PAGE).count(u"1-2000 / 4500 emails"_s), 1);

    window_->click(NEXT);
    window_->click(NEXT);
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"2001-4000 / 4500 emails"_s);
    EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 2499, 2000));
}

// A next page pressed while a delete of the page shown still runs waits for it, and then lists
// exactly the messages after the last one shown. Each Stop stops its own work only: the page
// fetch's Stop ends the waiting fetch and leaves the delete to finish, the delete's Stop ends
// the delete after the chunk in hand and the fetch runs.
struct DeleteThenNextCase {
    const char* name;
    QString stop;     // pressed while the delete runs and the fetch waits; none when empty
    QString deleted;  // how the delete's line starts
    QString page;     // the page text at the end
    qsizetype moved;
};

void PrintTo(const DeleteThenNextCase& c, std::ostream* os) {
    *os << c.name;
}

class ManuelDeleteThenNext : public ManuelScreenTest,
                             public testing::WithParamInterface<DeleteThenNextCase> {};

TEST_P(ManuelDeleteThenNext, NextListsWhatWasNeverShownAndEachStopStopsItsOwnWork) {
    const DeleteThenNextCase& c = GetParam();
    open_screen(2100);
    press(FETCH);
    ASSERT_EQ(page_text(), u"1-2000 / 2100 emails"_s);
    // The newest 250: "M 2099" down to "M 1850".
    select_rows(0, 249);
    gui::WidgetHistory history(window_->app(), {PAGE});
    relay_->arm("UID COPY", 1, gui::ImapRelay::Gate::HoldReplies);
    gui::MessageBoxes yes(QMessageBox::Yes);
    window_->click(DELETE);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(NEXT);
    ASSERT_TRUE(gui::wait_until([&] {
        return !window_->find<QPushButton>(STOP)->isHidden() &&
               !window_->find<QPushButton>(DELETE_STOP)->isHidden();
    }));
    if (!c.stop.isEmpty()) window_->click(c.stop);
    relay_->release();
    // A stopped fetch that waits for the session ends at once, before the delete's line.
    ASSERT_TRUE(gui::wait_until([&] {
        return stop_hidden() && (page_text() == c.page || history.of(PAGE).contains(c.page));
    })) << page_text().toStdString();
    ASSERT_TRUE(gui::wait_for_workers());

    const QStringList lines = history.of(PAGE);
    const auto deleted = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(c.deleted);
    });
    EXPECT_NE(deleted, lines.end()) << lines.join(u" | ").toStdString();
    if (c.page == STOPPED_WAITING) {
        EXPECT_EQ(tree()->row_count(), 2000 - c.moved);
    } else {
        // The 100 oldest: after "M 100", the last message of the page shown.
        EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 99, 100));
    }
    expect_moved({{u"INBOX"_s, -c.moved}, {u"Trash"_s, c.moved}});
    EXPECT_TRUE(session_lock_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManuelDeleteThenNext,
    testing::Values(DeleteThenNextCase{"NoStop",
                                       {},
                                       u"250 emails deleted.  (1750 remaining) "_s,
                                       u"1751-1850 / 1850 emails"_s,
                                       250},
                    DeleteThenNextCase{"PageStop", STOP,
                                       u"250 emails deleted.  (1750 remaining) "_s, STOPPED_WAITING,
                                       250},
                    DeleteThenNextCase{"DeleteStop", DELETE_STOP,
                                       u"100 emails deleted.  (1900 remaining) (stopped) "_s,
                                       u"1901-2000 / 2000 emails"_s, 100}),
    [](const testing::TestParamInfo<DeleteThenNextCase>& info) { return info.param.name; });

TEST_F(ManuelScreenTest, DeleteAfterASortMovesExactlyTheShownRowsFromTheirOwnFolder) {
    open_screen(300);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 300);
    tree()->sort_by_column(0);  // by subject: "M 0", "M 1", "M 10", ...
    select_rows(0, 49);
    QStringList chosen = gui::column(*tree(), 0).mid(0, 50);
    qint64 chosen_bytes = 0;
    {
        std::shared_ptr<MessageListState> list = list_state();
        std::lock_guard lock(list->m);
        for (const imap_service::MessageSummary& m : list->msgs) {
            if (chosen.contains(m.subject)) chosen_bytes += m.size;
        }
    }
    ASSERT_GT(chosen_bytes, 0);
    // Another folder chosen without fetching: the delete acts on the rows' own folder.
    choose(u"Spam"_s);
    gui::WidgetHistory history(window_->app(), {PAGE});
    {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window_->click(DELETE);
        ASSERT_TRUE(finished());
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].text, u"50 emails will be deleted. Continue?"_s);
    }
    const QStringList lines = history.of(PAGE);
    ASSERT_FALSE(lines.isEmpty());
    // The listed sizes of the 50 tell what went to the trash.
    EXPECT_EQ(lines.last(), u"50 emails deleted.  (250 remaining) "_s +
                                translations::size_text(u"en", chosen_bytes) +
                                u" moved to the trash; it frees storage when the trash is "
                                u"emptied."_s);
    EXPECT_EQ(tree()->row_count(), 250);
    for (const QString& subject : chosen) EXPECT_FALSE(gui::column(*tree(), 0).contains(subject));
    expect_moved({{u"INBOX"_s, -50}, {u"Trash"_s, 50}});
    {
        std::shared_ptr<MessageListState> list = list_state();
        std::lock_guard lock(list->m);
        EXPECT_EQ(list->msgs.size(), 250);
    }

    // The trash holds exactly the chosen messages.
    choose(u"Trash"_s);
    press(FETCH);
    chosen.sort();
    EXPECT_EQ(sorted_subjects(), chosen);
}

// Rows whose folder no longer has the UIDVALIDITY they were read at name other messages: the
// delete moves nothing and asks for a new fetch.
// After the whole first page of 2,100 left the inbox, the next page starts at the first message
// never shown: the 100 oldest.
TEST_F(ManuelScreenTest, DeletingAWholePageThenNextShowsTheMessagesNeverShown) {
    open_screen(2100);
    choose(u"INBOX"_s);
    press(FETCH);
    ASSERT_EQ(page_text(), u"1-2000 / 2100 emails"_s);
    select_rows(0, 1999);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        press(DELETE);
    }
    ASSERT_EQ(tree()->row_count(), 0) << page_text().toStdString();
    press(NEXT);
    EXPECT_EQ(page_text(), u"1-100 / 100 emails"_s);
    EXPECT_EQ(sorted_subjects(), expected_subjects("M ", 99, 100));
    expect_moved({{u"INBOX"_s, -2000}, {u"Trash"_s, 2000}});
}

// Rows listed from the trash are deleted for good, after a question that says so; nothing is
// copied into the trash itself.
TEST_F(ManuelScreenTest, DeletingFromTheTrashIsPermanentAfterItsOwnQuestion) {
    open_screen(30);
    choose(u"INBOX"_s);
    press(FETCH);
    select_rows(0, 2);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        press(DELETE);
    }
    choose(u"Trash"_s);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 3);
    select_rows(0, 1);
    gui::MessageBoxes yes(QMessageBox::Yes);
    press(DELETE);
    ASSERT_EQ(yes.seen().size(), 1);
    EXPECT_EQ(yes.seen()[0].text,
              u"2 emails will be PERMANENTLY deleted from the trash. This cannot be undone."
              u"\n\nContinue?"_s);
    EXPECT_TRUE(page_text().startsWith(u"2 emails deleted."_s)) << page_text().toStdString();
    EXPECT_EQ(tree()->row_count(), 1);
    expect_moved({{u"INBOX"_s, -3}, {u"Trash"_s, 1}});
}

// The storage read after a delete from the trash fails with the connection: the messages are
// gone for good all the same, so their rows leave and the line says so, only without the freed
// figure.
TEST_F(ManuelScreenTest, AFailedStorageReadAfterADeleteFromTheTrashLeavesOnlyTheFigureOut) {
    open_screen(30);
    choose(u"INBOX"_s);
    press(FETCH);
    select_rows(0, 2);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        press(DELETE);
    }
    choose(u"Trash"_s);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 3);
    // The statistics refresh after the first delete has read the storage by now.
    window_->settle();
    ASSERT_TRUE(gui::wait_for_workers());
    select_rows(0, 1);
    relay_->arm("GETQUOTAROOT", 2, gui::ImapRelay::Gate::CutBefore);
    gui::MessageBoxes yes(QMessageBox::Yes);
    window_->click(DELETE);
    ASSERT_TRUE(gui::wait_until([&] {
        return page_text() == u"2 emails deleted.  (1 remaining)"_s;
    })) << page_text().toStdString();
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(relay_->reached());
    EXPECT_EQ(tree()->row_count(), 1);
    expect_moved({{u"INBOX"_s, -3}, {u"Trash"_s, 1}});
}

TEST_F(ManuelScreenTest, DeleteIsRefusedWhenTheFolderHasAnotherUidvalidity) {
    open_screen(150);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 150);
    {
        std::shared_ptr<MessageListState> list = list_state();
        std::lock_guard lock(list->m);
        ASSERT_NE(list->shown.uidvalidity, 0u);
        ASSERT_EQ(list->shown.folder, u"INBOX"_s);
        // As if the folder had been made anew since the rows were read.
        list->shown.uidvalidity += 1;
    }
    select_rows(0, 9);
    {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window_->click(DELETE);
        ASSERT_TRUE(finished());
    }
    EXPECT_EQ(page_text(),
              u"Error: The folder was recreated after it was listed; the listed rows may now name "
              u"other emails. Please fetch the list again: INBOX"_s);
    EXPECT_EQ(tree()->row_count(), 150);
    expect_moved({});
    EXPECT_TRUE(session_lock_free());
}

// A connection that breaks in the middle of a page ends the fetch with the error line, never
// with a shorter page shown as complete.
// A page whose connection is cut is read again from its start on a new connection.
TEST_F(ManuelScreenTest, CutInTheMiddleOfAPageReadsItAgainAfterReconnecting) {
    open_screen(450);
    gui::WidgetHistory history(window_->app(), {PAGE});
    relay_->arm("UID FETCH", 3, gui::ImapRelay::Gate::CutBefore);
    window_->click(FETCH);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(relay_->reached());
    const QStringList lines = history.of(PAGE);
    EXPECT_TRUE(lines.contains(u"Connection lost \u2014 reconnecting in 1 s (1/5)\u2026"_s))
        << lines.join(u" | ").toStdString();
    EXPECT_EQ(tree()->row_count(), 450);
    EXPECT_EQ(page_text(), u"1-450 / 450 emails"_s);
    EXPECT_TRUE(session_lock_free());
    expect_moved({});
}

TEST_F(ManuelScreenTest, AFolderAskedForByAnotherScreenIsListedWhenTheScreenIsShown) {
    open_screen(20);
    window_->click(u"nav_home"_s);
    window_->app().screen_states()->of<ManuelRequest>(u"manuel"_s)->put(u"Spam"_s);
    window_->app()._show_frame(u"manuel"_s);
    EXPECT_EQ(window_->find<QComboBox>(MENU)->currentText(), u"Spam"_s);
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"1-30 / 30 emails"_s);
    EXPECT_EQ(sorted_subjects(), expected_subjects("S ", 29, 30));
}

// Rows of an account other than the one signed in now leave when the screen is shown.
TEST_F(ManuelScreenTest, RowsOfAnotherAccountLeaveWhenTheScreenIsShown) {
    open_screen(20);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 20);
    window_->click(u"nav_home"_s);
    window_->click(u"nav_manuel"_s);
    EXPECT_EQ(tree()->row_count(), 20);
    {
        std::shared_ptr<MessageListState> list = list_state();
        std::lock_guard lock(list->m);
        list->shown.account = u"someone.else@example.com"_s;
    }
    window_->click(u"nav_home"_s);
    window_->click(u"nav_manuel"_s);
    EXPECT_EQ(tree()->row_count(), 0);
    EXPECT_EQ(page_text(), QString());
    EXPECT_TRUE(list_state()->origin().folder.isEmpty());
}

// Every message is listed, also one whose Subject holds a word that cannot be decoded; Dates of
// any form show as local time to the minute and sort by their moment, an unreadable one first.
// Cut to 20 characters, "Sun, 13 Sep 2020 12:" once sorted as no date at all.
TEST_F(ManuelScreenTest, EveryMessageListedAndDatesSortedByTheirMoment) {
    const struct {
        QByteArray subject;
        QByteArray date;
    } seeded[] = {
        {"A", "Sun, 13 Sep 2020 12:26:40 +0000"},
        {"B", "12 Feb 24 10:11 GMT"},
        {"=?UTF-8?B?w7x!?=", "no date at all"},
        {"=?UTF-8?Q?Hello?=\r\n =?UTF-8?Q?_World?=", "Mon, 2 Feb 2024 10:11:12 +0100 (CET)"},
        {"E", "Tue, 1 Jan 2019 00:00:00 -0500"},
    };
    QList<SeedMessage> messages;
    for (const auto& m : seeded) {
        SeedMessage message;
        message.subject = m.subject;
        message.date_header = m.date;
        messages.append(message);
    }
    open(messages, u"nav_manuel"_s);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 5);
    tree()->sort_by_column(2);
    const auto local = [](qint64 utc) {
        return QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc())
            .toLocalTime()
            .toString(u"yyyy-MM-dd HH:mm"_s);
    };
    EXPECT_EQ(gui::column(*tree(), 0),
              (QStringList{u"=?UTF-8?B?w7x!?="_s, u"E"_s, u"A"_s, u"Hello World"_s, u"B"_s}));
    EXPECT_EQ(gui::column(*tree(), 2),
              (QStringList{u"no date at all"_s, local(1546318800), local(1600000000),
                           local(1706865072), local(1707732660)}));
}

}  // namespace
