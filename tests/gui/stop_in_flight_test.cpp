// A Stop pressed while fast moves have sixteen chunks in flight, against the private Dovecot
// through a relay that lets the server's answers come slowly: the server carries out every
// UID MOVE it was sent, so the session is not cut while answers still arrive, and the line,
// the rows and the folders all say the same.
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include "mail/imap_service.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;

QDateTime noon(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

class StopInFlight : public gui::DovecotScreenTest {};

TEST_F(StopInFlight, AStopWithSixteenMovesInFlightCountsEveryAnsweredChunk) {
    const QList<SeedMessage> messages =
        make_messages(2000, SeedMessage{}, [](qsizetype i, SeedMessage& m) {
            m.folder = u"Projects"_s;
            m.internal_date = noon(2021, 5, 1 + static_cast<int>(i % 28));
        });
    open(messages, u"nav_date"_s, u"en"_s);
    const std::map<QString, qsizetype> before = counts();
    // After the window has read its settings, which say what the check box says.
    imap_service::set_fast_moves(true);
    const auto off = qScopeGuard([] { imap_service::set_fast_moves(false); });

    // The first answer passes; the rest wait, so the program has sixteen moves in flight and
    // sends the seventeenth once the first is answered.
    relay_->arm_hold_after("UID MOVE", 1);
    window_->type(u"date_since"_s, u"01.01.2021"_s);
    window_->type(u"date_before"_s, u"01.01.2022"_s);
    auto* menu = window_->find<QComboBox>(u"date_folder_var"_s);
    menu->setCurrentIndex(menu->findText(u"all_mail"_s));
    gui::MessageBoxes yes(QMessageBox::Yes);
    window_->click(u"date_delete_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] {
        return relay_->commands().filter(u"UID MOVE"_s).size() == 17;
    }, 60000)) << relay_->commands().join(u' ').toStdString() << '\n'
                 << window_->text(u"date_status"_s).toStdString();
    window_->click(u"date_stop_btn"_s);
    // Far apart enough that the answers outlast the Stop's grace, close enough that the
    // session is never quiet for long.
    relay_->release_slowly(std::chrono::milliseconds(300));
    ASSERT_TRUE(gui::wait_until(
        [&] { return window_->find<QPushButton>(u"date_stop_btn"_s)->isHidden(); }, 60000));
    ASSERT_TRUE(gui::wait_for_workers());

    EXPECT_EQ(relay_->commands().filter(u"UID MOVE"_s).size(), 17);
    EXPECT_EQ(window_->text(u"date_status"_s), u"Completed (stopped)! 1700 emails deleted."_s);
    std::map<QString, qsizetype> expected = before;
    expected[u"Projects"_s] -= 1700;
    expected[u"Trash"_s] += 1700;
    EXPECT_EQ(counts(), expected);
}

}  // namespace
