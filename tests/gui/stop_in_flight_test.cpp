// A Stop pressed while fast moves have sixteen chunks in flight, against the private Dovecot
// through a relay that lets the server's answers come slowly: the server carries out every
// UID MOVE it was sent, so the session is not cut while answers still arrive, and the line,
// the rows and the folders all say the same.
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include "app/result_table.h"
#include "mail/imap_service.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;

QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

struct InFlightCase {
    const char* name;
    QString nav;
    QString folder;  // where the 2,000 messages lie
    // Up to the press of Delete, whose question is answered with Yes.
    std::function<void(gui::Window&)> start;
    QString delete_button;
    QString stop;
    QString status;
    QString line;
    QString table;  // the list whose moved rows leave; none when empty
};

void PrintTo(const InFlightCase& c, std::ostream* os) {
    *os << c.name;
}

class StopInFlight : public gui::DovecotScreenTest,
                     public testing::WithParamInterface<InFlightCase> {};

TEST_P(StopInFlight, AStopWithSixteenMovesInFlightCountsEveryAnsweredChunk) {
    const InFlightCase& c = GetParam();
    const QList<SeedMessage> messages =
        make_messages(2000, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
            m.folder = c.folder;
            m.internal_date = noon(2021, 5, 1 + static_cast<int>(i % 28));
        });
    open(messages, c.nav, u"en"_s);
    const std::map<QString, qsizetype> before = counts();
    // After the window has read its settings, which say what the check box says.
    imap_service::set_fast_moves(true);
    const auto off = qScopeGuard([] { imap_service::set_fast_moves(false); });

    c.start(*window_);
    // The first answer passes; the rest wait, so the program has sixteen moves in flight and
    // sends the seventeenth once the first is answered.
    relay_->arm_hold_after("UID MOVE", 1);
    {
        gui::MessageBoxes yes(QMessageBox::Yes);
        window_->click(c.delete_button);
    }
    ASSERT_TRUE(gui::wait_until(
        [&] { return relay_->commands().filter(u"UID MOVE"_s).size() == 17; }, 60000))
        << relay_->commands().join(u' ').toStdString() << '\n'
        << window_->text(c.status).toStdString();
    window_->click(c.stop);
    // Far apart enough that the answers outlast the Stop's grace, close enough that the
    // session is never quiet for long.
    relay_->release_slowly(std::chrono::milliseconds(300));
    ASSERT_TRUE(gui::wait_until(
        [&] { return window_->find<QPushButton>(c.stop)->isHidden(); }, 60000));
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();

    EXPECT_EQ(relay_->commands().filter(u"UID MOVE"_s).size(), 17);
    EXPECT_TRUE(window_->text(c.status).startsWith(c.line)) << window_->text(c.status).toStdString();
    if (!c.table.isEmpty()) {
        EXPECT_EQ(window_->find<ResultTable>(c.table)->row_count(), 300);
    }
    std::map<QString, qsizetype> expected = before;
    expected[c.folder] -= 1700;
    expected[u"Trash"_s] += 1700;
    EXPECT_EQ(counts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopInFlight,
    testing::Values(
        InFlightCase{"DateRange", u"nav_date"_s, u"Projects"_s,
                     [](gui::Window& window) {
                         window.type(u"date_since"_s, u"01.01.2021"_s);
                         window.type(u"date_before"_s, u"01.01.2022"_s);
                         auto* menu = window.find<QComboBox>(u"date_folder_var"_s);
                         menu->setCurrentIndex(menu->findText(u"all_mail"_s));
                     },
                     u"date_delete_btn"_s, u"date_stop_btn"_s, u"date_status"_s,
                     u"Completed (stopped)! 1700 emails deleted."_s, {}},
        // The rows of every chunk the server confirmed leave the list; the 300 never sent stay.
        InFlightCase{"ManualList", u"nav_manuel"_s, u"INBOX"_s,
                     [](gui::Window& window) {
                         auto* menu = window.find<QComboBox>(u"manuel_folder_var"_s);
                         menu->setCurrentIndex(menu->findText(u"INBOX"_s));
                         window.click(u"manuel_fetch_btn"_s);
                         auto* tree = window.find<ResultTable>(u"manuel_tree"_s);
                         ASSERT_TRUE(gui::wait_until([&] { return tree->row_count() == 2000; }));
                         ASSERT_TRUE(gui::wait_for_workers());
                         gui::select_rows(*tree, 0, 1999);
                     },
                     u"manuel_delete_btn"_s, u"manuel_delete_stop_btn"_s, u"manuel_page_label"_s,
                     u"1700 emails deleted."_s, u"manuel_tree"_s}),
    [](const testing::TestParamInfo<InFlightCase>& info) { return info.param.name; });

}  // namespace
