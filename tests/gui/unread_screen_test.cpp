// The unread screen in the window, against the private Dovecot: the read-state filter and its
// pages, marking 50 of 2,000 rows as read after a sort, a delete of selected rows, two presses
// within the fetch delay and a first-page press during a running fetch.
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTreeView>

#include "app/result_table.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;
using Counts = std::map<QString, qsizetype>;

const QString TREE = u"unread_tree"_s;
const QString PAGE = u"unread_page_label"_s;
const QString PROGRESS = u"unread_progress"_s;
const QString STOP = u"unread_stop_btn"_s;
const QString FETCH = u"unread_fetch_btn"_s;
const QString NEXT = u"unread_next_btn"_s;
const QString MARK = u"unread_mark_btn"_s;
const QString DELETE = u"unread_delete_btn"_s;

constexpr qsizetype kInbox = 4500;

// Inbox messages "M <position>", oldest first; every third one unread.
bool unread_at(qsizetype position) {
    return position % 3 == 0;
}

QList<SeedMessage> mailbox(qsizetype n) {
    return make_messages(n, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.subject = "M " + QByteArray::number(i);
        m.seen = !unread_at(i);
    });
}

// The subjects of the positions of [low, high] that pass keep, sorted as text.
QStringList subjects_of(qsizetype low, qsizetype high, const std::function<bool(qsizetype)>& keep) {
    QStringList subjects;
    for (qsizetype i = low; i <= high; ++i) {
        if (keep(i)) subjects.append(u"M "_s + QString::number(i));
    }
    subjects.sort();
    return subjects;
}

class UnreadScreenTest : public gui::DovecotScreenTest {
protected:
    void open_screen(qsizetype inbox = kInbox) {
        open(mailbox(inbox), u"nav_unread"_s);
        before_ = counts();
    }

    ResultTable* tree() { return window_->find<ResultTable>(TREE); }
    bool stop_hidden() { return window_->find<QPushButton>(STOP)->isHidden(); }
    // The deferred start runs 80 ms after a press; a fetch is done once its page text shows.
    bool finished() {
        return gui::wait_until([&] {
                   const QString text = page_text();
                   return !text.isEmpty() && text != u"Fetching emails..."_s &&
                          !text.endsWith(u"loading..."_s) && stop_hidden();
               }) &&
               gui::wait_for_workers();
    }
    // A next-page press leaves the old page text until the deferred start: wait for a start
    // text, then for the end.
    void press(const QString& button) {
        gui::WidgetHistory history(window_->app(), {PAGE});
        window_->click(button);
        ASSERT_TRUE(
            gui::wait_until([&] { return history.of(PAGE).contains(u"Fetching emails..."_s); }));
        ASSERT_TRUE(finished());
    }
    QString page_text() { return window_->text(PAGE); }
    QStringList sorted_subjects() {
        QStringList subjects = gui::column(*tree(), 0);
        subjects.sort();
        return subjects;
    }
    void select_rows(int first, int last) { gui::select_rows(*tree(), first, last); }
    int search_commands() { return relay_->commands().filter(u"UID SEARCH"_s).size(); }

    Counts before_;
};

struct FilterPress {
    QString filter;  // the radio button
    QString button;
    QString text;
    QStringList subjects;
};

TEST_F(UnreadScreenTest, TheFilterChoosesTheMessagesAndTheNextPageKeepsItsOffset) {
    open_screen();
    const QList<FilterPress> presses = {
        {u"unread_filter_unread"_s, FETCH, u"1-1500 / 1500 emails"_s,
         subjects_of(0, kInbox - 1, unread_at)},
        // The read messages from the 2001st newest on.
        {u"unread_filter_read"_s, NEXT, u"2001-3000 / 3000 emails"_s,
         subjects_of(0, 1499, [](qsizetype i) { return !unread_at(i); })},
        {u"unread_filter_all"_s, FETCH, u"1-2000 / 4500 emails"_s,
         subjects_of(2500, kInbox - 1, [](qsizetype) { return true; })},
    };
    for (const FilterPress& p : presses) {
        SCOPED_TRACE(p.text.toStdString());
        window_->click(p.filter);
        press(p.button);
        EXPECT_EQ(page_text(), p.text);
        EXPECT_EQ(sorted_subjects(), p.subjects);
    }
    EXPECT_EQ(counts(), before_);
}

// Marked after a sort: exactly the messages of the selected rows become seen, no others.
TEST_F(UnreadScreenTest, MarkingFiftyOfTwoThousandMarksExactlyThoseFifty) {
    open_screen();
    window_->click(u"unread_filter_all"_s);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 2000);
    tree()->sort_by_column(0);
    select_rows(100, 149);
    const QStringList chosen = gui::column(*tree(), 0).mid(100, 50);
    gui::WidgetHistory history(window_->app(), {PAGE, PROGRESS});
    window_->click(MARK);
    ASSERT_TRUE(gui::wait_until([&] { return page_text() == u"50 emails marked as read."_s; }));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(history.of(PAGE).size(), 2);  // no start text, only the finish text
    EXPECT_EQ(history.of(PROGRESS).size(), 1);
    EXPECT_TRUE(stop_hidden());
    // Listed under "all", a message marked read still belongs in the list.
    EXPECT_EQ(tree()->row_count(), 2000);

    const QSet<QString> marked(chosen.begin(), chosen.end());
    window_->click(u"unread_filter_unread"_s);
    press(FETCH);
    const QStringList unread = subjects_of(0, kInbox - 1, [&](qsizetype i) {
        return unread_at(i) && !marked.contains(u"M "_s + QString::number(i));
    });
    EXPECT_EQ(page_text(), u"1-%1 / %1 emails"_s.arg(unread.size()));
    EXPECT_EQ(sorted_subjects(), unread);
    EXPECT_LT(unread.size(), 1500);
    EXPECT_EQ(counts(), before_);
}

// A STORE the server refuses marks nothing: the line says so in the server's words and the
// rows stay, also under the unread filter where marked rows would leave.
TEST_F(UnreadScreenTest, ARefusedStoreMarksNothingAndKeepsTheRows) {
    open_screen();
    press(FETCH);
    const qsizetype shown = tree()->row_count();
    ASSERT_GT(shown, 2);
    select_rows(0, 1);
    relay_->arm("+FLAGS (\\Seen)", 1, gui::ImapRelay::Gate::Refuse);
    window_->click(MARK);
    ASSERT_TRUE(gui::wait_until([&] {
        return page_text().startsWith(u"0 emails marked as read. The server refused 2: "_s);
    })) << page_text().toStdString();
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(tree()->row_count(), shown);
    press(FETCH);
    EXPECT_EQ(tree()->row_count(), shown) << "a message became read";
}

TEST_F(UnreadScreenTest, DeleteMovesTheSelectedRows) {
    open_screen(300);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 100);
    select_rows(0, 9);
    const QStringList chosen = gui::column(*tree(), 0).mid(0, 10);
    gui::WidgetHistory history(window_->app(), {PAGE});
    {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window_->click(DELETE);
        ASSERT_TRUE(gui::wait_until([&] {
            return page_text().startsWith(u"10 emails deleted. "_s) &&
                   page_text().endsWith(
                       u" moved to the trash; it frees storage when the trash is emptied."_s);
        })) << page_text().toStdString();
        ASSERT_TRUE(gui::wait_for_workers());
        ASSERT_EQ(boxes.seen().size(), 1);
    }
    EXPECT_EQ(history.of(PAGE).size(), 2);
    EXPECT_TRUE(stop_hidden());
    EXPECT_EQ(tree()->row_count(), 90);
    Counts expected = before_;
    expected[u"INBOX"_s] -= 10;
    expected[u"Trash"_s] += 10;
    EXPECT_EQ(counts(), expected);
    press(FETCH);
    for (const QString& subject : chosen) EXPECT_FALSE(gui::column(*tree(), 0).contains(subject));
    EXPECT_EQ(page_text(), u"1-90 / 90 emails"_s);
}

// Two presses within the delay start one fetch: the later press's page. A next page goes on
// after the page shown, never after one that was not: pressed before any page arrived it is the
// first page.
TEST_F(UnreadScreenTest, TwoPressesWithinTheDelayFetchOnlyTheLastPage) {
    open_screen();
    window_->click(u"unread_filter_all"_s);
    gui::WidgetHistory history(window_->app(), {PAGE});
    const int searches = search_commands();
    window_->click(FETCH);
    window_->click(NEXT);
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"1-2000 / 4500 emails"_s);
    EXPECT_EQ(sorted_subjects(), subjects_of(2500, kInbox - 1, [](qsizetype) { return true; }));
    EXPECT_EQ(search_commands() - searches, 1);
    EXPECT_EQ(history.of(PAGE).count(u"1-2000 / 4500 emails"_s), 1);
    EXPECT_TRUE(session_lock_free());
}

// Marking and deleting each have their own Stop: one pressed while the mark runs and the
// delete waits for the session stops only its own work.
struct ChangeStopCase {
    const char* name;
    QString stop;
    QString marked;   // the mark's line
    QString deleted;  // how the delete's line starts
    qsizetype moved;
};

void PrintTo(const ChangeStopCase& c, std::ostream* os) {
    *os << c.name;
}

const QString MARK_STOP = u"unread_mark_stop_btn"_s;
const QString DELETE_STOP = u"unread_delete_stop_btn"_s;

class UnreadChangeStops : public UnreadScreenTest,
                          public testing::WithParamInterface<ChangeStopCase> {};

TEST_P(UnreadChangeStops, EachStopsOnlyItsOwnWork) {
    const ChangeStopCase& c = GetParam();
    open_screen(600);
    window_->click(u"unread_filter_all"_s);
    press(FETCH);
    ASSERT_EQ(tree()->row_count(), 600);
    select_rows(0, 599);
    gui::WidgetHistory history(window_->app(), {PAGE});
    relay_->arm("+FLAGS (\\Seen)", 1, gui::ImapRelay::Gate::HoldReplies);
    window_->click(MARK);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(DELETE);
    }
    const auto shown = [&](const QString& stop) {
        return !window_->find<QPushButton>(stop)->isHidden();
    };
    ASSERT_TRUE(gui::wait_until([&] { return shown(MARK_STOP) && shown(DELETE_STOP); }));
    EXPECT_TRUE(stop_hidden()) << "the page fetch's Stop shows for a change";
    window_->click(c.stop);
    relay_->release();
    ASSERT_TRUE(gui::wait_until([&] { return !shown(MARK_STOP) && !shown(DELETE_STOP); }));
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();
    const QStringList lines = history.of(PAGE);
    EXPECT_TRUE(lines.contains(c.marked)) << lines.join(u" | ").toStdString();
    // A stopped delete that waits for the session ends at once, before the mark's line.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const QString& line) { return line.startsWith(c.deleted); }))
        << lines.join(u" | ").toStdString();
    Counts expected = before_;
    expected[u"INBOX"_s] -= c.moved;
    expected[u"Trash"_s] += c.moved;
    EXPECT_EQ(counts(), expected);
    EXPECT_TRUE(session_lock_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadChangeStops,
    testing::Values(
        // Two chunks of 200 are in flight when the mark stops; the third is never sent.
        ChangeStopCase{"MarkStop", MARK_STOP, u"400 emails marked as read. (stopped)"_s,
                       u"600 emails deleted. "_s, 600},
        ChangeStopCase{"DeleteStop", DELETE_STOP, u"600 emails marked as read."_s,
                       u"Stopped before it started; nothing was done."_s, 0}),
    [](const testing::TestParamInfo<ChangeStopCase>& info) { return info.param.name; });

// A first-page press while a fetch waits for its chunks empties the table, the page text and
// the progress bar and hides the Stop button at once; the old fetch leaves no trace.
TEST_F(UnreadScreenTest, FirstPagePressDuringARunningFetchShowsOnlyTheNewFetch) {
    open_screen();
    window_->click(u"unread_filter_all"_s);
    relay_->arm("UID FETCH", 2, gui::ImapRelay::Gate::HoldReplies);
    window_->click(NEXT);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    ASSERT_TRUE(gui::wait_until([&] { return !stop_hidden(); }));
    gui::WidgetHistory history(window_->app(), {PAGE});
    window_->click(u"unread_filter_unread"_s);
    window_->click(FETCH);
    EXPECT_EQ(tree()->row_count(), 0);
    EXPECT_EQ(page_text(), QString());
    EXPECT_EQ(window_->find<QProgressBar>(PROGRESS)->value(), 0);
    EXPECT_TRUE(stop_hidden());
    relay_->release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(page_text(), u"1-1500 / 1500 emails"_s);
    EXPECT_EQ(sorted_subjects(), subjects_of(0, kInbox - 1, unread_at));
    // The first value is what the old fetch showed before the press.
    for (const QString& line : history.of(PAGE).mid(1)) {
        EXPECT_FALSE(line.contains(u"4500"_s) || line.contains(u"/2000"_s)) << line.toStdString();
    }
    EXPECT_TRUE(session_lock_free());
}

}  // namespace
