// The sender screen in the window, against the private Dovecot. The sender tab: a deletion with
// every line it shows, nothing found, a text the quoting refuses, the ranking and its reload
// after a deletion, a double-click that fills the address, a second ranking while one runs, a
// cut in the middle of a ranking. The size tab: batches that add up and run out, the minimum
// size, a delete after sorting that moves exactly the rows shown. Messages are counted per
// folder before and after, so lost mail is caught.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "app/operations/worker.h"
#include "app/result_table.h"
#include "app/screens/size_tab.h"
#include "account/settings_file.h"
#include "gui_servers.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;
using Counts = std::map<QString, qsizetype>;

const QString ENTRY = u"sender_entry"_s;
const QString STATUS = u"sender_status"_s;
const QString PROGRESS = u"sender_progress"_s;
const QString STOP = u"sender_stop_btn"_s;
const QString HINT = u"Double-click a row to fill the sender field."_s;
const QString ANALYZING = u"Analyzing (last 5000 emails)..."_s;

const QString SIZE_STATUS = u"size_status"_s;

// 250 from a shop, 30 from Ann in a label, 20 from Bob: the ranking has three rows. Their
// sizes add up to 9.8 MB, 1.7 MB and 10.0 MB, an order that text would not sort.
QList<SeedMessage> senders() {
    QList<SeedMessage> messages = make_messages(250, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_name = "Shop";
        m.from_address = "news@shop.example";
        m.size = 40960;
    });
    messages += make_messages(30, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.folder = u"Work"_s;
        m.from_name = "\"Ann\"";
        m.from_address = "ann@example.org";
        m.size = 60000;
    });
    messages += make_messages(20, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = "bob@example.org";
        m.size = 524288;
    });
    return messages;
}

class SenderScreenTest : public gui::DovecotScreenTest {
protected:
    void open_screen(const QList<SeedMessage>& messages = senders()) {
        open(messages, u"nav_sender"_s);
        before_ = counts();
    }

    ResultTable* ranking() { return window_->find<ResultTable>(u"sender_tree"_s); }
    QStringList row(ResultTable* table, int i) { return table->cells(i); }
    bool finished() {
        return gui::wait_until([&] { return window_->find<QPushButton>(STOP)->isHidden(); }) &&
               gui::wait_for_workers();
    }
    bool ranking_shown() {
        return gui::wait_until([&] { return window_->text(STATUS) == HINT; }) &&
               gui::wait_for_workers();
    }
    void delete_sender(const QString& text) {
        window_->find<QLineEdit>(ENTRY)->setText(text);
        boxes_.emplace(QMessageBox::Yes);
        window_->click(u"sender_delete_btn"_s);
    }
    void expect_moved(const Counts& changes) {
        Counts expected = before_;
        for (const auto& [folder, change] : changes) expected[folder] += change;
        EXPECT_EQ(counts(), expected);
    }
    QList<QStringList> rows(ResultTable* table) {
        QList<QStringList> all;
        for (int i = 0; i < table->row_count(); ++i) all.append(table->cells(i));
        return all;
    }

    Counts before_;
    std::optional<gui::MessageBoxes> boxes_;
};

// The seeded senders name no way to unsubscribe.
const QList<QStringList> RANKING = {
    {u"Shop <news@shop.example>"_s, u"250"_s, u"9.8 MB"_s, u"None"_s},
    {u"\"Ann\" <ann@example.org>"_s, u"30"_s, u"1.7 MB"_s, u"None"_s},
    {u"bob@example.org"_s, u"20"_s, u"10.0 MB"_s, u"None"_s}};
const QString MOVED_NOTE = u"moved to the trash; it frees storage when the trash is emptied."_s;

struct DeleteCase {
    const char* name;
    QString typed;
    QStringList after_start;  // the status lines after the start text
    Counts changes;
    bool searched;  // a UID SEARCH reached the server
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class SenderDeletes : public SenderScreenTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(SenderDeletes, AskShowEveryLineAndMoveOnlyThatSendersMail) {
    const DeleteCase& c = GetParam();
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS});
    const qsizetype searches_before = relay_->commands().filter(u"UID SEARCH"_s).size();
    delete_sender(c.typed);
    ASSERT_TRUE(finished());

    ASSERT_EQ(boxes_->seen().size(), 1);
    EXPECT_EQ(boxes_->seen()[0].text,
              u"ALL emails from '%1' will be deleted.\n\nContinue?"_s.arg(c.typed.trimmed()));
    EXPECT_EQ(history.of(STATUS),
              QStringList({QString(), u"Fetching emails..."_s}) + c.after_start);
    EXPECT_EQ(relay_->commands().filter(u"UID SEARCH"_s).size() > searches_before, c.searched);
    EXPECT_EQ(window_->text(ENTRY), c.typed) << "the field keeps its text";
    expect_moved(c.changes);
    EXPECT_TRUE(session_lock_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SenderDeletes,
    testing::Values(DeleteCase{"TwoHundredFiftyInChunksOfHundred",
                               u" news@shop.example "_s,
                               QStringList{u"250 emails found..."_s} + gui::deleted_lines(250) +
                                   QStringList{u"Completed! 250 emails deleted. 9.8 MB "_s +
                                               MOVED_NOTE},
                               {{u"INBOX"_s, -250}, {u"Trash"_s, 250}},
                               true},
                    DeleteCase{"NothingFound",
                               u"nobody@example.net"_s,
                               {u"No emails found from this sender."_s},
                               {},
                               true},
                    // The server's FROM search matches substrings; only the address asked for
                    // is moved, in any letter case.
                    DeleteCase{"APartOfAnAddressMovesNothing",
                               u"ews@shop.example"_s,
                               {u"No emails found from this sender."_s},
                               {},
                               true},
                    DeleteCase{"AddressInOtherLetterCase",
                               u"NEWS@Shop.Example"_s,
                               QStringList{u"250 emails found..."_s} + gui::deleted_lines(250) +
                                   QStringList{u"Completed! 250 emails deleted. 9.8 MB "_s +
                                               MOVED_NOTE},
                               {{u"INBOX"_s, -250}, {u"Trash"_s, 250}},
                               true},
                    DeleteCase{
                        "NonAsciiTextIsRefusedBeforeAnySearch",
                        u"jos\u00e9@example.org"_s,
                        {u"Error: The search text may hold only unaccented Latin letters, digits and signs "
                         u"(ASCII), without line breaks; nothing was searched."_s},
                        {},
                        false}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return info.param.name; });

// With fast moves ticked, a sender delete goes by UID MOVE on a server that offers it (Dovecot
// does): exactly that sender's mail reaches the trash, with the same lines, no COPY is sent, and
// the choice is remembered after the members the settings file had.
TEST_F(SenderScreenTest, FastMovesMoveOnlyThatSendersMailAndSendNoCopy) {
    open_screen();
    window_->click(u"fast_moves_var"_s);
    ASSERT_TRUE(window_->find<QCheckBox>(u"fast_moves_var"_s)->isChecked());
    gui::WidgetHistory history(window_->app(), {STATUS});
    const qsizetype commands_before = relay_->commands().size();
    delete_sender(u"news@shop.example"_s);
    ASSERT_TRUE(finished());

    const QStringList sent = relay_->commands().mid(commands_before);
    EXPECT_EQ(sent.filter(u" UID MOVE"_s).size(), 3) << sent.join(u", ").toStdString();
    EXPECT_TRUE(sent.filter(u"COPY"_s).isEmpty()) << sent.join(u", ").toStdString();
    EXPECT_EQ(history.of(STATUS),
              QStringList({QString(), u"Fetching emails..."_s, u"250 emails found..."_s}) +
                  gui::deleted_lines(250) +
                  QStringList{u"Completed! 250 emails deleted. 9.8 MB "_s + MOVED_NOTE});
    expect_moved({{u"INBOX"_s, -250}, {u"Trash"_s, 250}});
    EXPECT_TRUE(session_lock_free());

    ASSERT_TRUE(window_->app().wait_for_writes(std::chrono::seconds(10)));
    const std::optional<settings_file::Settings> config =
        settings_file::parse(gui::read_config(appdata_));
    ASSERT_TRUE(config.has_value());
    ASSERT_FALSE(config->members().empty());
    EXPECT_EQ(config->members().front().first, u"lang"_s);
    EXPECT_EQ(config->members().back().first, u"fast_moves"_s);
    EXPECT_TRUE(config->is_true(u"fast_moves"));
}

TEST_F(SenderScreenTest, RankingIsListedAndADoubleClickFillsTheAddress) {
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS});
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(ranking_shown());
    EXPECT_EQ(rows(ranking()), RANKING);
    const QStringList lines = history.of(STATUS);
    EXPECT_EQ(lines.mid(0, 2), QStringList({QString(), ANALYZING}));
    EXPECT_TRUE(lines.contains(u"300/300 emails scanned..."_s)) << lines.join(u" | ").toStdString();

    QTreeView* view = ranking()->view();
    const struct {
        int row;
        QString address;
    } picks[] = {{0, u"news@shop.example"_s}, {2, u"bob@example.org"_s}};
    for (const auto& pick : picks) {
        const QRect cell = view->visualRect(view->model()->index(pick.row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(window_->text(ENTRY), pick.address);
    }

    // The size column sorts by the number: 9.8 MB before 10.0 MB, ascending first.
    ranking()->sort_by_column(2);
    EXPECT_EQ(rows(ranking()), QList<QStringList>({RANKING[1], RANKING[0], RANKING[2]}));
    ranking()->sort_by_column(2);
    EXPECT_EQ(rows(ranking()), QList<QStringList>({RANKING[2], RANKING[0], RANKING[1]}));
    expect_moved({});
}

// A From field whose only text is an encoded word that decodes to "<@>": the row shows that
// text, keeps its sample count, and its double-click leaves the field as it was, so "@" (which
// every message's FROM matches) can never become the sender to delete.
TEST_F(SenderScreenTest, ARowWithoutAnAddressNeverFillsTheField) {
    QList<SeedMessage> messages = senders();
    messages += make_messages(5, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.from_address = "=?utf-8?B?PEA+?=";
    });
    open_screen(messages);
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(ranking_shown());
    EXPECT_EQ(rows(ranking()), RANKING + QList<QStringList>({{u"<@>"_s, u"5"_s, u"0.0 MB"_s, u"None"_s}}));

    window_->find<QLineEdit>(ENTRY)->setText(u"typed@example.org"_s);
    QTreeView* view = ranking()->view();
    const QRect cell = view->visualRect(view->model()->index(3, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(window_->text(ENTRY), u"typed@example.org"_s);
    expect_moved({});
}

TEST_F(SenderScreenTest, ADeletionListsAShownRankingAgainWithoutTheSender) {
    open_screen();
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(ranking_shown());
    gui::WidgetHistory history(window_->app(), {STATUS});
    delete_sender(u"ann@example.org"_s);
    // The reload starts half a second after the completion line and ends on the hint.
    const QString done = u"Completed! 30 emails deleted. 1.7 MB "_s + MOVED_NOTE;
    ASSERT_TRUE(gui::wait_until([&] {
        const QStringList lines = history.of(STATUS);
        return lines.contains(done) && lines.last() == HINT;
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    const QStringList lines = history.of(STATUS);
    const qsizetype completion = lines.indexOf(done);
    EXPECT_EQ(lines.value(completion + 1), ANALYZING);
    EXPECT_EQ(rows(ranking()), QList<QStringList>({RANKING[0], RANKING[2]}));
    expect_moved({{u"Work"_s, -30}, {u"Trash"_s, 30}});
}

TEST_F(SenderScreenTest, ASecondRankingWhileOneRunsShowsOnlyItsOwnRows) {
    open_screen();
    relay_->arm("UID FETCH", 1, gui::ImapRelay::Gate::HoldReplies);
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"sender_list_btn"_s);
    relay_->release();
    ASSERT_TRUE(ranking_shown());
    window_->settle();
    EXPECT_EQ(rows(ranking()), RANKING);
    EXPECT_EQ(window_->text(STATUS), HINT);
}

// The ranking is read again from its start on a new connection: the same table as an
// uncut run, never one of mixed counts.
TEST_F(SenderScreenTest, AConnectionCutWhileCountingReadsTheRankingAgain) {
    open_screen();
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(ranking_shown());
    QList<QStringList> uncut;
    for (int i = 0; i < ranking()->row_count(); ++i) uncut.append(row(ranking(), i));
    ASSERT_FALSE(uncut.isEmpty());

    gui::WidgetHistory history(window_->app(), {STATUS});
    // The first search lists the folder; the second is the first sender's exact count.
    relay_->arm("UID SEARCH", 2, gui::ImapRelay::Gate::CutBefore);
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(ranking_shown());
    EXPECT_TRUE(relay_->reached());
    EXPECT_TRUE(history.of(STATUS).contains(
        u"Connection lost \u2014 reconnecting in 1 s (1/5)\u2026"_s));
    QList<QStringList> again;
    for (int i = 0; i < ranking()->row_count(); ++i) again.append(row(ranking(), i));
    EXPECT_EQ(again, uncut);
    EXPECT_TRUE(session_lock_free());
}

// A scripted server that refuses the search: its text in the error line, not "nothing found".
// The window starts in Turkish.
TEST(SenderRefusedSearch, ShowsTheServersTextAndMovesNothing) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                         gui::GmailScript()
                             .login()
                             .detect()
                             .stats(300, 0)
                             .stats(300, 0)
                             .answer("OK [READ-WRITE] SELECT completed")
                             .answer("NO [CANNOT] Search is not possible now")
                             .steps());
    ASSERT_TRUE(gui::sign_in(window, server));
    window.click(u"nav_sender"_s);
    window.find<QLineEdit>(ENTRY)->setText(u"news@shop.example"_s);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window.click(u"sender_delete_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return window.find<QPushButton>(STOP)->isHidden(); }));
    ASSERT_TRUE(gui::wait_for_workers());
    window.settle();
    EXPECT_EQ(window.text(STATUS),
              u"Hata: Sunucu aramayı reddetti: [CANNOT] Search is not possible now"_s);
    const QList<QByteArray> lines = server.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), QByteArray("A9 UID SEARCH FROM \"news@shop.example\""));
}

// --- the size tab ---

constexpr qint64 MB = 1024 * 1024;

// 2500 messages, newest last. Three of at least 5 MB among the newest 2000, one among the
// oldest 500, and one just under 5 MB.
QList<SeedMessage> sized() {
    return make_messages(2500, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.subject = "Message " + QByteArray::number(i);
        if (i == 2400) m.size = 7 * MB;
        if (i == 1500) m.size = 5 * MB;
        if (i == 1000) m.size = 6 * MB;
        if (i == 900) m.size = 5 * MB - 1;
        if (i == 100) m.size = 8 * MB;
    });
}

class SizeTabTest : public SenderScreenTest {
protected:
    void open_tab() {
        open_screen(sized());
        window_->find<QTabWidget>(u"sender_tabs"_s)->setCurrentIndex(1);
    }
    ResultTable* table() { return window_->find<ResultTable>(u"size_tree"_s); }
    bool scan(const QString& button) {
        window_->click(button);
        return gui::wait_until([&] {
                   return window_->find<QPushButton>(u"size_stop_btn"_s)->isHidden() &&
                          window_->find<QPushButton>(u"size_scan_btn"_s)->isEnabled();
               }) &&
               gui::wait_for_workers();
    }
    // Subject and size of every row, from the top.
    QList<QStringList> shown() {
        QList<QStringList> all;
        for (const QStringList& cells : rows(table())) all.append({cells[0], cells[2]});
        return all;
    }
};

TEST_F(SizeTabTest, BatchesAddUpNewestFirstAndThenRunOut) {
    open_tab();
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    const QList<QStringList> first = {{u"Message 2400"_s, u"7.168"_s},
                                      {u"Message 1000"_s, u"6.144"_s},
                                      {u"Message 1500"_s, u"5.120"_s}};
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(window_->text(SIZE_STATUS), u"3 found (2000/2500 scanned)."_s);

    ASSERT_TRUE(scan(u"size_scan_more"_s));
    const QList<QStringList> both = first + QList<QStringList>{{u"Message 100"_s, u"8.192"_s}};
    EXPECT_EQ(shown(), both);
    EXPECT_EQ(window_->text(SIZE_STATUS), u"4 found (2500/2500 scanned)."_s);

    ASSERT_TRUE(scan(u"size_scan_more"_s));
    EXPECT_EQ(window_->text(SIZE_STATUS), u"No more emails to scan."_s);
    EXPECT_EQ(table()->row_count(), 4);

    // A first scan starts over, here with a minimum that takes the one just under 5 MB too.
    window_->find<QLineEdit>(u"size_entry"_s)->setText(u" 4.99 "_s);
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    EXPECT_EQ(table()->row_count(), 4);
    EXPECT_EQ(window_->text(SIZE_STATUS), u"4 found (2000/2500 scanned)."_s);
    expect_moved({});
}

TEST_F(SizeTabTest, DeletingTwoRowsAfterSortingMovesExactlyThose) {
    // The rows' own sizes, 5 MB and 6 MB, tell what the move took to the trash.
    const QString MOVED_11_MB = u"2 emails deleted. 11 MB "_s + MOVED_NOTE;
    open_tab();
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    table()->sort_by_column(2);  // ascending: 5.120, 6.144, 7.168
    QTreeView* view = table()->view();
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window_->click(u"size_delete_btn"_s);
        ASSERT_TRUE(gui::wait_until([&] { return window_->text(SIZE_STATUS) == MOVED_11_MB; }));
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].text, u"2 emails will be deleted. Continue?"_s);
    }
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(shown(), QList<QStringList>({{u"Message 2400"_s, u"7.168"_s}}));
    expect_moved({{u"INBOX"_s, -2}, {u"Trash"_s, 2}});

    // The kept list lost the two as well, and a new scan no longer finds them.
    ASSERT_TRUE(scan(u"size_scan_more"_s));
    EXPECT_EQ(window_->text(SIZE_STATUS), u"2 found (2500/2500 scanned)."_s);
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    EXPECT_EQ(shown(), QList<QStringList>({{u"Message 2400"_s, u"7.168"_s}}));
}

// A move the server refuses moves nothing and drops no row; one copied but never expunged is
// an error line that says the messages are still in the folder.
TEST_F(SizeTabTest, RefusedMovesKeepTheirRowsAndSayWhatTheServerDid) {
    open_tab();
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    const auto delete_rows = [&](int last) {
        gui::select_rows(*table(), 0, last);
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"size_delete_btn"_s);
        return gui::wait_until([&] { return relay_->reached(); }) && gui::wait_for_workers();
    };
    relay_->arm("UID COPY", 1, gui::ImapRelay::Gate::Refuse);
    ASSERT_TRUE(delete_rows(1));
    window_->settle();
    EXPECT_TRUE(window_->text(SIZE_STATUS)
                    .startsWith(u"0 emails deleted. The server refused 2: [TRYCREATE]"_s))
        << window_->text(SIZE_STATUS).toStdString();
    EXPECT_EQ(table()->row_count(), 3);
    expect_moved({});

    relay_->arm("+FLAGS (\\Deleted)", 1, gui::ImapRelay::Gate::Refuse);
    ASSERT_TRUE(delete_rows(0));
    window_->settle();
    EXPECT_TRUE(window_->text(SIZE_STATUS)
                    .startsWith(u"Error: 1 email was copied to the trash but is still in the "
                                u"folder ([TRYCREATE]"_s))
        << window_->text(SIZE_STATUS).toStdString();
    EXPECT_TRUE(window_->text(SIZE_STATUS).endsWith(u"0 emails deleted."_s));
    EXPECT_EQ(table()->row_count(), 3);
    expect_moved({{u"Trash"_s, 1}});
}

TEST_F(SizeTabTest, AStoppedBatchKeepsWhatItFoundAndTheNextPressGoesOnAfterIt) {
    open_tab();
    relay_->arm("UID FETCH", 1, gui::ImapRelay::Gate::HoldReplies);
    window_->click(u"size_scan_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"size_stop_btn"_s);
    relay_->release();
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->find<QPushButton>(u"size_scan_btn"_s)->isEnabled() &&
               window_->find<QPushButton>(u"size_stop_btn"_s)->isHidden();
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();
    // Chunks may be in flight together, so how many were read before the stop is the
    // service's business; the batch counts as scanned whole either way.
    const int found = table()->row_count();
    ASSERT_LT(found, 3);
    EXPECT_EQ(window_->text(SIZE_STATUS), u"%1 found (2000/2500 scanned). (stopped)"_s.arg(found));

    ASSERT_TRUE(scan(u"size_scan_more"_s));
    EXPECT_EQ(window_->text(SIZE_STATUS), u"%1 found (2500/2500 scanned)."_s.arg(found + 1));
    EXPECT_EQ(shown().last(), QStringList({u"Message 100"_s, u"8.192"_s}));
    expect_moved({});
}

// The delete has its own Stop. One pressed while the delete runs and a scan waits behind it
// stops only its own work: the scan's Stop leaves the delete to finish, the delete's Stop ends
// it after the chunk in hand and the scan runs.
struct SizeStopCase {
    const char* name;
    QString stop;
    QString deleted;  // how the delete's line starts
    QString last;     // the status line at the end
    qsizetype moved;
};

void PrintTo(const SizeStopCase& c, std::ostream* os) {
    *os << c.name;
}

class SizeTabStops : public SizeTabTest, public testing::WithParamInterface<SizeStopCase> {};

TEST_P(SizeTabStops, EachStopsOnlyItsOwnWork) {
    const SizeStopCase& c = GetParam();
    open_tab();
    // Every message is large enough: the batch lists all 2000.
    window_->type(u"size_entry"_s, u"0"_s);
    ASSERT_TRUE(scan(u"size_scan_btn"_s));
    ASSERT_EQ(table()->row_count(), 2000);
    gui::select_rows(*table(), 0, 249);
    gui::WidgetHistory history(window_->app(), {SIZE_STATUS});
    relay_->arm("UID COPY", 1, gui::ImapRelay::Gate::HoldReplies);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(u"size_delete_btn"_s);
    }
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"size_scan_more"_s);
    const auto shown = [&](const QString& stop) {
        return !window_->find<QPushButton>(stop)->isHidden();
    };
    ASSERT_TRUE(gui::wait_until(
        [&] { return shown(u"size_stop_btn"_s) && shown(u"size_delete_stop_btn"_s); }));
    window_->click(c.stop);
    relay_->release();
    ASSERT_TRUE(gui::wait_until([&] {
        return !shown(u"size_stop_btn"_s) && !shown(u"size_delete_stop_btn"_s) &&
               window_->find<QPushButton>(u"size_scan_btn"_s)->isEnabled();
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();
    const QStringList lines = history.of(SIZE_STATUS);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(c.deleted);
    })) << lines.join(u" | ").toStdString();
    // A stopped scan that waits for the session ends at once, before the delete's line.
    EXPECT_TRUE(lines.contains(c.last)) << lines.join(u" | ").toStdString();
    expect_moved({{u"INBOX"_s, -c.moved}, {u"Trash"_s, c.moved}});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeTabStops,
    testing::Values(SizeStopCase{"ScanStop", u"size_stop_btn"_s, u"250 emails deleted. "_s,
                                 u"Stopped before it started; nothing was done."_s, 250},
                    // The 100 moved leave the kept list; the batch after adds the 500 oldest.
                    SizeStopCase{"DeleteStop", u"size_delete_stop_btn"_s,
                                 u"100 emails deleted. (stopped) "_s,
                                 u"2400 found (2500/2500 scanned)."_s, 100}),
    [](const testing::TestParamInfo<SizeStopCase>& info) { return info.param.name; });

// The size text alone: no server is needed.
TEST(SizeTabMinimum, ReadsADecimalNumberOfMegabytes) {
    const struct {
        QString text;
        std::optional<qint64> bytes;
    } cases[] = {
        {QString(), 5 * MB},      {u" 2.5 "_s, 2621440},
        {u"1e3"_s, 1000 * MB},    {u"0"_s, 0},
        {u"-1"_s, -MB},           {u"0.0000001"_s, 0},
        {u"  "_s, std::nullopt},  {u"5,5"_s, std::nullopt},
        {u"abc"_s, std::nullopt}, {u"inf"_s, std::nullopt},
        {u"nan"_s, std::nullopt}, {u"1e400"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeTab::min_size_bytes(c.text), c.bytes) << c.text.toStdString();
    }
}

}  // namespace
