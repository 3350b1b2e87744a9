// The date-range screen in the window, against the private Dovecot: the question, the found,
// progress and completion lines for each folder and read filter; ranges and filters that leave
// nothing; Stop during the search; bad dates; no dates at all; a connection cut in the middle
// of a move. Messages are counted per folder before and after, so lost mail is caught.
#include <QButtonGroup>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/operations/worker.h"
#include "gui_servers.h"
#include "screen_support.h"
#include "support/dialogue.h"
#include "support/tls_test_server.h"

namespace {

using namespace Qt::StringLiterals;
using Counts = std::map<QString, qsizetype>;

const QString SINCE = u"date_since"_s;
const QString BEFORE = u"date_before"_s;
const QString FOLDER = u"date_folder_var"_s;
const QString STATUS = u"date_status"_s;
const QString PROGRESS = u"date_progress"_s;
const QString STOP = u"date_stop_btn"_s;
const QString DELETE = u"date_delete_btn"_s;
const QString NOT_FOUND = u"No emails found in the specified date range."_s;

QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

// All Mail is the inbox and the label; the trash and spam lie outside it, as on Gmail.
QList<SeedMessage> mailbox() {
    QList<SeedMessage> messages;
    const auto add = [&](const char* folder, qsizetype n, QDateTime date, qsizetype unread) {
        messages += make_messages(n, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
            m.folder = QString::fromLatin1(folder);
            m.internal_date = date;
            m.seen = i >= unread;
        });
    };
    add("INBOX", 30, noon(2022, 6, 15), 0);
    add("INBOX", 40, noon(2024, 2, 1), 10);
    add("INBOX", 1, noon(2023, 12, 31), 0);
    messages += make_messages(500, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.folder = u"Projects"_s;
        m.internal_date = noon(2023, 3, 1 + static_cast<int>(i % 28));
        m.seen = i >= 20;
    });
    add("Spam", 10, noon(2023, 6, 1), 0);
    add("Trash", 10, noon(2023, 6, 1), 0);
    add("Trash", 5, noon(2019, 6, 1), 0);
    return messages;
}

const QString PERMANENT_QUESTION =
    u"Emails in range '01.01.2023 - 01.01.2024' will be PERMANENTLY deleted from the trash. "
    u"This cannot be undone.\n\nContinue?"_s;

QString question(const QString& range, const QString& folder) {
    return u"Emails in range '%1' will be deleted.\nFolder: %2\n\nContinue?"_s.arg(range, folder);
}

class DateRangeScreen : public gui::DovecotScreenTest {
protected:
    void open_screen(const QString& lang = u"en"_s) {
        open(mailbox(), u"nav_date"_s, lang);
        before_ = counts();
    }

    // Fills the form and presses Delete, answering the question with Yes.
    void delete_range(const QString& since, const QString& before,
                      const QString& folder = u"all_mail"_s,
                      const QString& filter = u"date_filter_all"_s) {
        window_->type(SINCE, since);
        window_->type(BEFORE, before);
        auto* menu = window_->find<QComboBox>(FOLDER);
        menu->setCurrentIndex(menu->findText(folder));
        window_->click(filter);
        boxes_.emplace(QMessageBox::Yes);
        window_->click(DELETE);
    }

    bool finished() {
        return gui::wait_until([&] { return stop_hidden(); }) && gui::wait_for_workers();
    }
    bool stop_hidden() { return window_->find<QPushButton>(STOP)->isHidden(); }
    QString status() { return window_->text(STATUS); }
    qsizetype all_mail(const Counts& counts) {
        return counts.at(u"INBOX"_s) + counts.at(u"Projects"_s);
    }

    // The counts now, against the counts before with the changes given.
    void expect_moved(const Counts& changes) {
        Counts expected = before_;
        for (const auto& [folder, change] : changes) expected[folder] += change;
        EXPECT_EQ(counts(), expected);
    }

    Counts before_;
    std::optional<gui::MessageBoxes> boxes_;
};

struct RangeCase {
    const char* name;
    QString since;  // as typed
    QString before;
    QString folder;
    QString filter;  // the radio button
    QString range;   // in the question
    qsizetype found;
    qsizetype moved;  // 0: the not-found text ends the run
    Counts changes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class DateRangeScreenRuns : public DateRangeScreen,
                            public testing::WithParamInterface<RangeCase> {};

TEST_P(DateRangeScreenRuns, AskShowEveryLineAndMoveWhatIsInTheRange) {
    const RangeCase& c = GetParam();
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS, PROGRESS});
    delete_range(c.since, c.before, c.folder, c.filter);
    ASSERT_TRUE(finished());

    ASSERT_EQ(boxes_->seen().size(), 1);
    EXPECT_EQ(boxes_->seen()[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes_->seen()[0].title, u"Confirm"_s);
    EXPECT_EQ(boxes_->seen()[0].text, question(c.range, c.folder));
    QStringList lines = {QString(), u"Fetching emails..."_s};
    if (c.found > 0) lines << u"%1 emails found..."_s.arg(c.found);
    if (c.moved > 0) {
        lines << gui::deleted_lines(c.moved) << u"Completed! %1 emails deleted."_s.arg(c.moved);
        EXPECT_EQ(history.of(PROGRESS).last(), u"1000"_s);
    } else {
        lines << NOT_FOUND;
        EXPECT_EQ(history.of(PROGRESS), QStringList{u"0"_s});
    }
    EXPECT_EQ(history.of(STATUS), lines);
    expect_moved(c.changes);
    // The refresh's result is posted just before its worker ends, so it may still be queued.
    const QString total = QString::number(all_mail(counts()));
    EXPECT_TRUE(gui::wait_until([&] { return window_->text(u"stat_card_total"_s) == total; }))
        << window_->text(u"stat_card_total"_s).toStdString() << " instead of "
        << total.toStdString();
    EXPECT_TRUE(session_lock_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateRangeScreenRuns,
    testing::Values(RangeCase{"StartDateOnlyTrimmed",
                              u"  01.01.2024 "_s,
                              QString(),
                              u"all_mail"_s,
                              u"date_filter_all"_s,
                              u"01.01.2024 - ..."_s,
                              40,
                              40,
                              {{u"INBOX"_s, -40}, {u"Trash"_s, 40}}},
                    RangeCase{"EndDateOnlyLeavesTheEndDay",
                              QString(),
                              u"31.12.2023"_s,
                              u"all_mail"_s,
                              u"date_filter_all"_s,
                              u"... - 31.12.2023"_s,
                              530,
                              530,
                              {{u"INBOX"_s, -30}, {u"Projects"_s, -500}, {u"Trash"_s, 530}}},
                    RangeCase{"UnreadOf500",
                              u"01.03.2023"_s,
                              u"01.04.2023"_s,
                              u"all_mail"_s,
                              u"date_filter_unread"_s,
                              u"01.03.2023 - 01.04.2023"_s,
                              500,
                              20,
                              {{u"Projects"_s, -20}, {u"Trash"_s, 20}}},
                    RangeCase{"ReadOf500",
                              u"01.03.2023"_s,
                              u"01.04.2023"_s,
                              u"all_mail"_s,
                              u"date_filter_read"_s,
                              u"01.03.2023 - 01.04.2023"_s,
                              500,
                              480,
                              {{u"Projects"_s, -480}, {u"Trash"_s, 480}}},
                    RangeCase{"InboxOnly",
                              u"01.01.2022"_s,
                              u"01.01.2025"_s,
                              u"inbox"_s,
                              u"date_filter_all"_s,
                              u"01.01.2022 - 01.01.2025"_s,
                              71,
                              71,
                              {{u"INBOX"_s, -71}, {u"Trash"_s, 71}}},
                    RangeCase{"Spam",
                              u"01.01.2023"_s,
                              u"01.01.2024"_s,
                              u"spam"_s,
                              u"date_filter_all"_s,
                              u"01.01.2023 - 01.01.2024"_s,
                              10,
                              10,
                              {{u"Spam"_s, -10}, {u"Trash"_s, 10}}},
                    RangeCase{"NothingInRange",
                              u"01.01.2010"_s,
                              u"01.01.2011"_s,
                              u"all_mail"_s,
                              u"date_filter_all"_s,
                              u"01.01.2010 - 01.01.2011"_s,
                              0,
                              0,
                              {}},
                    RangeCase{"FilterLeavesNothing",
                              u"15.06.2022"_s,
                              u"16.06.2022"_s,
                              u"all_mail"_s,
                              u"date_filter_unread"_s,
                              u"15.06.2022 - 16.06.2022"_s,
                              30,
                              0,
                              {}}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// The trash as the folder: its messages of the range are deleted for good, after the question
// that says so, and nothing is copied into the trash itself; the line tells the storage freed.
TEST_F(DateRangeScreen, TheTrashAsTheFolderDeletesForGoodAfterItsOwnQuestion) {
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS});
    const qsizetype sent_before = relay_->commands().size();
    delete_range(u"01.01.2023"_s, u"01.01.2024"_s, u"trash"_s);
    ASSERT_TRUE(finished());

    ASSERT_EQ(boxes_->seen().size(), 1);
    EXPECT_EQ(boxes_->seen()[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes_->seen()[0].text, PERMANENT_QUESTION);
    const QStringList lines = history.of(STATUS);
    ASSERT_EQ(lines.size(), 5) << lines.join(u" | ").toStdString();
    EXPECT_EQ(lines.mid(0, 4), QStringList({QString(), u"Fetching emails..."_s,
                                            u"10 emails found..."_s, u"10/10 deleted..."_s}));
    EXPECT_TRUE(lines.last().startsWith(u"Completed! 10 emails deleted. "_s) &&
                lines.last().endsWith(u" KB of storage freed."_s))
        << lines.last().toStdString();
    QStringList sent = relay_->commands().mid(sent_before);
    const auto count = [&](const QString& name) {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const QString& line) { return line.endsWith(u' ' + name); });
    };
    EXPECT_EQ(count(u"UID COPY"_s) + count(u"UID MOVE"_s), 0) << sent.join(u" | ").toStdString();
    EXPECT_EQ(count(u"UID STORE"_s), 1);
    EXPECT_EQ(count(u"UID EXPUNGE"_s), 1);
    // The five of 2019 stay.
    expect_moved({{u"Trash"_s, -10}});
    EXPECT_TRUE(session_lock_free());
}

TEST_F(DateRangeScreen, StopDuringTheSearchMovesNothing) {
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS});
    relay_->arm("UID SEARCH", 1, gui::ImapRelay::Gate::HoldReplies);
    delete_range(u"01.03.2023"_s, u"01.04.2023"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(STOP);
    relay_->release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(history.of(STATUS),
              QStringList({QString(), u"Fetching emails..."_s, u"500 emails found..."_s,
                           u"Completed (stopped)! 0 emails deleted."_s}));
    expect_moved({});
}

struct BadDateCase {
    const char* lang;
    QString title;
    QString warning;  // %1: the date as typed, trimmed
};

void PrintTo(const BadDateCase& c, std::ostream* os) {
    *os << c.lang;
}

class DateRangeScreenBadDate : public DateRangeScreen,
                               public testing::WithParamInterface<BadDateCase> {};

// A date that is not DD.MM.YYYY, or names a day that does not exist, never reaches a question
// or the server: a short year would be searched as one of the first century, and a server may
// roll 31 February over into March.
TEST_P(DateRangeScreenBadDate, IsRefusedWithAWarningBeforeAnyQuestion) {
    const BadDateCase& c = GetParam();
    open_screen(QString::fromLatin1(c.lang));
    const QStringList sent_before = relay_->commands();
    const struct {
        QString since;
        QString before;
        QString refused;
    } dates[] = {
        {u"1.1.24"_s, QString(), u"1.1.24"_s},
        {u"31.02.2024"_s, QString(), u"31.02.2024"_s},
        {u"01.13.2023"_s, QString(), u"01.13.2023"_s},
        {QString(), u"1.01.2024"_s, u"1.01.2024"_s},
        {u"01.01.2023"_s, u" 29.02.2023 "_s, u"29.02.2023"_s},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.refused.toStdString());
        gui::MessageBoxes boxes;
        window_->type(SINCE, d.since);
        window_->type(BEFORE, d.before);
        window_->click(DELETE);
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[0].title, c.title);
        EXPECT_EQ(boxes.seen()[0].text, c.warning.arg(d.refused));
        EXPECT_EQ(worker::active_count(), 0);
        EXPECT_EQ(status(), QString());
        EXPECT_TRUE(stop_hidden());
    }
    EXPECT_EQ(relay_->commands(), sent_before);
    expect_moved({});
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateRangeScreenBadDate,
    testing::Values(
        BadDateCase{"en", u"Warning"_s,
                    u"Invalid date: %1. Enter dates as DD.MM.YYYY, a day that exists (for "
                    u"example 31.01.2024)."_s},
        BadDateCase{
            "tr", u"Uyarı"_s,
            u"Geçersiz tarih: %1. Tarihleri GG.AA.YYYY biçiminde ve var olan bir gün olarak "
            u"girin (örneğin 31.01.2024)."_s}),
    [](const testing::TestParamInfo<BadDateCase>& info) { return info.param.lang; });

TEST_F(DateRangeScreen, WithoutAnyDateOnlyAWarningShows) {
    open_screen();
    const QStringList sent_before = relay_->commands();
    const std::pair<QString, QString> blank_dates[] = {{QString(), QString()}, {u"  "_s, u" "_s}};
    for (const auto& [since, before] : blank_dates) {
        gui::MessageBoxes boxes;
        window_->type(SINCE, since);
        window_->type(BEFORE, before);
        window_->click(DELETE);
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[0].title, u"Warning"_s);
        EXPECT_EQ(boxes.seen()[0].text, u"Please enter at least one date."_s);
        EXPECT_EQ(worker::active_count(), 0);
        EXPECT_EQ(status(), QString());
        EXPECT_TRUE(stop_hidden());
    }
    EXPECT_EQ(relay_->commands(), sent_before);
}

const QString RECONNECTING = u"Connection lost \u2014 reconnecting in 1 s (1/5)\u2026"_s;

// The cut drops the second chunk's UID EXPUNGE with the third chunk's COPY: the second chunk is
// in the trash and still flagged in its folder, the third was never copied. After the reconnect
// both are settled, and every message is moved once.
TEST_F(DateRangeScreen, AConnectionCutInTheMiddleOfAMoveReconnectsAndFinishesIt) {
    open_screen();
    gui::WidgetHistory history(window_->app(), {STATUS});
    relay_->arm("UID COPY", 3, gui::ImapRelay::Gate::CutBefore);
    delete_range(u"01.03.2023"_s, u"01.04.2023"_s);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(relay_->reached());
    const QStringList lines = history.of(STATUS);
    ASSERT_GE(lines.size(), 6) << lines.join(u" | ").toStdString();
    EXPECT_EQ(lines.mid(0, 5), QStringList({QString(), u"Fetching emails..."_s,
                                            u"500 emails found..."_s, u"100/500 deleted..."_s,
                                            RECONNECTING}));
    EXPECT_EQ(lines.last(), u"Completed! 500 emails deleted."_s);
    EXPECT_TRUE(session_lock_free());
    expect_moved({{u"Projects"_s, -500}, {u"Trash"_s, 500}});
}

// Stop while the screen waits to reconnect: the wait ends, the move sends nothing more, and the
// line says what the server confirmed before the break.
TEST_F(DateRangeScreen, StopWhileWaitingToReconnectEndsWithWhatWasMoved) {
    open_screen();
    relay_->arm("UID COPY", 3, gui::ImapRelay::Gate::CutBefore);
    delete_range(u"01.03.2023"_s, u"01.04.2023"_s);
    ASSERT_TRUE(gui::wait_until([&] { return status() == RECONNECTING; }));
    const qsizetype sent = relay_->commands().size();
    window_->click(STOP);
    ASSERT_TRUE(finished());
    // The statistics refresh that follows every delete opens a session of its own; the move
    // sends nothing more.
    for (const QString& command : relay_->commands().mid(sent)) {
        EXPECT_FALSE(command.contains(u"COPY"_s) || command.contains(u"STORE"_s) ||
                     command.contains(u"EXPUNGE"_s))
            << command.toStdString();
    }
    // The second chunk's UID EXPUNGE and the third's COPY were on their way when the link
    // went: what became of them is not known, and the line says so.
    EXPECT_EQ(status(), u"Completed (stopped)! 100 emails deleted. 200 could not be confirmed: "
                        u"the connection was lost before the server answered."_s);
    EXPECT_TRUE(session_lock_free());
    // The second chunk was copied and is still in its folder, as a cut leaves it.
    expect_moved({{u"Projects"_s, -100}, {u"Trash"_s, 200}});
}

struct CutCase {
    const char* name;
    QByteArray command;  // whose answer the server sends and the program never gets
    int chunk;           // of the twenty
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class DateRangeCuts : public DateRangeScreen, public testing::WithParamInterface<CutCase> {};

// A move of 2,000 loses the answer of one command of one chunk with the connection: the run
// goes on after the reconnect and ends with exactly the 2,000 in the trash, none twice, and
// the count right.
TEST_P(DateRangeCuts, AMoveThatLostAnAnswerResumesAndMovesEachMessageOnce) {
    QList<SeedMessage> messages = make_messages(2000, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
        m.folder = u"Projects"_s;
        m.internal_date = noon(2021, 5, 1 + static_cast<int>(i % 28));
    });
    messages += make_messages(7, SeedMessage{}, [](qsizetype, SeedMessage& m) {
        m.folder = u"Trash"_s;
    });
    open(messages, u"nav_date"_s, u"en"_s);
    before_ = counts();
    gui::WidgetHistory history(window_->app(), {STATUS, PROGRESS});
    relay_->arm(GetParam().command, GetParam().chunk, gui::ImapRelay::Gate::CutAfterAnswer);
    delete_range(u"01.01.2021"_s, u"01.01.2022"_s);
    ASSERT_TRUE(gui::wait_until([&] { return stop_hidden(); }, 60000));
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(relay_->reached());
    const QStringList lines = history.of(STATUS);
    EXPECT_TRUE(lines.contains(RECONNECTING)) << lines.join(u" | ").toStdString();
    EXPECT_EQ(lines.last(), u"Completed! 2000 emails deleted."_s);
    QList<int> bar;
    for (const QString& value : history.of(PROGRESS)) bar.append(value.toInt());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << history.of(PROGRESS).join(u" ").toStdString();
    expect_moved({{u"Projects"_s, -2000}, {u"Trash"_s, 2000}});
}

INSTANTIATE_TEST_SUITE_P(Kill, DateRangeCuts,
                         testing::Values(CutCase{"FirstCopy", "UID COPY", 1},
                                         CutCase{"FirstStore", "UID STORE", 1},
                                         CutCase{"FirstExpunge", "UID EXPUNGE", 1},
                                         CutCase{"MiddleCopy", "UID COPY", 10},
                                         CutCase{"MiddleStore", "UID STORE", 10},
                                         CutCase{"MiddleExpunge", "UID EXPUNGE", 10},
                                         CutCase{"LastCopy", "UID COPY", 20},
                                         CutCase{"LastStore", "UID STORE", 20},
                                         CutCase{"LastExpunge", "UID EXPUNGE", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// A change the server stops with a rejection after it confirmed the first chunk: the line is the
// error, then what was confirmed, never only the error (100 did move) nor only a count.
TEST(DateRangeCutShort, ARejectionAfterTheFirstChunkSaysWhatMoved) {
    QTemporaryDir appdata;
    gui::write_config(appdata, R"({"lang": "en"})");
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    QByteArray found = "* SEARCH";
    for (int uid = 1; uid <= 150; ++uid) found += ' ' + QByteArray::number(uid);
    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                         gui::GmailScript()
                             .login()
                             .detect()
                             .stats(300, 0)
                             .stats(300, 0)
                             .answer("OK [READ-WRITE] SELECT completed")
                             .answer(found + "\r\n", "OK SEARCH completed")
                             .answer("OK NOOP completed")
                             .answer("OK [READ-WRITE] SELECT completed")
                             .answer("OK COPY completed")
                             .answer("OK STORE completed")
                             .answer("OK EXPUNGE completed")
                             .answer("BAD [CLIENTBUG] Too many copies")
                             .stats(200, 0)
                             .steps());
    ASSERT_TRUE(gui::sign_in(window, server));
    window.click(u"nav_date"_s);
    window.type(SINCE, u"01.01.2020"_s);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window.click(DELETE);
    ASSERT_TRUE(gui::wait_until([&] { return window.find<QPushButton>(STOP)->isHidden(); }));
    ASSERT_TRUE(gui::wait_for_workers());
    window.settle();
    EXPECT_EQ(window.text(STATUS),
              u"Error: The server rejected the command: [CLIENTBUG] Too many copies  "
              u"Completed (stopped)! 100 emails deleted. The server refused 50: [CLIENTBUG] Too "
              u"many copies"_s);
    // Nothing of the move follows the rejected COPY: the next lines are the statistics refresh.
    QList<QByteArray> sent = gui::login_lines(u"user@example.com"_s, u"abcdefghijklmnop"_s, 1);
    sent << "A8 SELECT \"[Gmail]/All Mail\""
         << "A9 UID SEARCH SINCE 01-Jan-2020"
         << "A10 STATUS [Gmail]/Trash (UIDNEXT)"
         << "A11 SELECT \"[Gmail]/All Mail\""
         << "A12 UID COPY " + joined(1, 100) + " [Gmail]/Trash"
         << "A13 UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)"
         << "A14 UID EXPUNGE " + joined(1, 100)
         << "A15 UID COPY " + joined(101, 150) + " [Gmail]/Trash"
         << "A16 STATUS \"[Gmail]/All Mail\" (MESSAGES)"
         << "A17 STATUS INBOX (UNSEEN)";
    EXPECT_EQ(gui::received_lines(server), sent);
}

// On a scripted server the commands show: the trash's messages of the range are flagged and
// expunged where they are, never copied. The storage read after the delete decides only the
// freed figure: a BYE there leaves the line saying what went, without the figure.
TEST(DateRangeOnTheTrash, FlagsAndExpungesInPlaceWhateverTheStorageReadAfterIt) {
    const QByteArray with_quota = "OK [CAPABILITY IMAP4rev1 UIDPLUS QUOTA] LOGIN completed";
    constexpr qint64 USED = 2097152;  // KiB: 2 GB
    constexpr qint64 LIMIT = 15728640;
    struct Case {
        const char* name;
        bool bye;  // the storage read after the delete gets a BYE and the connection ends
        QString line;
    } cases[] = {
        {"answered", false, u"Completed! 3 emails deleted. 2 MB of storage freed."_s},
        {"BYE", true, u"Completed! 3 emails deleted."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        gui::write_config(appdata, R"({"lang": "en"})");
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        const QByteArray selected = "* OK [UIDVALIDITY 7] UIDs valid\r\n";
        gui::GmailScript script;
        script.login(with_quota)
            .detect()
            .stats(300, 0)
            .stats(300, 0)
            .quota(USED, LIMIT)
            .answer(selected, "OK [READ-WRITE] SELECT completed")
            .answer("* SEARCH 4 8 15\r\n", "OK SEARCH completed")
            .quota(USED, LIMIT)
            .answer("OK NOOP completed")
            .answer(selected, "OK [READ-WRITE] SELECT completed")
            .answer("OK STORE completed")
            .answer("OK EXPUNGE completed");
        QList<ServerStep> steps;
        if (c.bye) {
            // The statistics refresh that follows finds no server.
            steps = script.steps() << ServerStep::expect_line()
                                   << ServerStep::send("* BYE Going away\r\n") << ServerStep::cut();
        } else {
            steps =
                script.quota(USED - 2048, LIMIT).stats(297, 0).quota(USED - 2048, LIMIT).steps();
        }
        TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                             steps);
        ASSERT_TRUE(gui::sign_in(window, server));
        window.click(u"nav_date"_s);
        window.type(SINCE, u"01.01.2023"_s);
        window.type(BEFORE, u"01.01.2024"_s);
        auto* menu = window.find<QComboBox>(FOLDER);
        menu->setCurrentIndex(menu->findText(u"trash"_s));
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window.click(DELETE);
        ASSERT_TRUE(gui::wait_until([&] { return window.text(STATUS) == c.line; }))
            << window.text(STATUS).toStdString();
        ASSERT_TRUE(gui::wait_for_workers());
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen()[0].text, PERMANENT_QUESTION);
        const QList<QByteArray> lines = server.lines();
        ASSERT_GE(lines.size(), 16);
        EXPECT_EQ(lines.mid(8, 8), (QList<QByteArray>{
                                       "A9 SELECT [Gmail]/Trash",
                                       "A10 UID SEARCH SINCE 01-Jan-2023 BEFORE 01-Jan-2024",
                                       "A11 GETQUOTAROOT INBOX",
                                       "A12 NOOP",
                                       "A13 SELECT [Gmail]/Trash",
                                       "A14 UID STORE 4,8,15 +FLAGS (\\Deleted)",
                                       "A15 UID EXPUNGE 4,8,15",
                                       "A16 GETQUOTAROOT INBOX",
                                   }));
        server.stop();
        EXPECT_FALSE(server.received().contains("COPY"));
    }
}

// The form alone: no server is needed.
TEST(DateRangeForm, FolderKeysAreUntranslatedAndTheDefaultsAreAllMailAndAll) {
    for (const char* lang : {"tr", "en", "pl"}) {
        SCOPED_TRACE(lang);
        QTemporaryDir appdata;
        gui::write_config(appdata, R"({"lang": ")" + QByteArray(lang) + R"("})");
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        auto* menu = window.find<QComboBox>(FOLDER);
        QStringList keys;
        for (int i = 0; i < menu->count(); ++i) keys << menu->itemText(i);
        EXPECT_EQ(keys, QStringList({u"all_mail"_s, u"inbox"_s, u"spam"_s, u"trash"_s}));
        EXPECT_EQ(menu->currentText(), u"all_mail"_s);
        EXPECT_TRUE(window.find<QRadioButton>(u"date_filter_all"_s)->isChecked());
    }
}

}  // namespace
