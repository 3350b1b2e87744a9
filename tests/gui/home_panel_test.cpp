// The folder status panel on the home screen against the private Dovecot laid out like Gmail:
// fourteen folders largest first with their count texts, the stat cards refreshed by the same
// press, two presses that queue, a connection cut in the middle of the STATUS sweep, a logout
// and a language switch, and the details box that a double-click opens.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/screens/manuel_request.h"
#include "screen_support.h"

namespace {

using namespace Qt::StringLiterals;

const QString TREE = u"home_folder_tree"_s;
const QString STATUS = u"home_folder_status"_s;
const QString REFRESH = u"home_refresh_btn"_s;
const QString UPDATED_14 = u"14 folders updated. Double-click for details."_s;
const QString FAILED =
    u"Refresh failed: the connection was lost. The table shows the previous counts; press "
    u"Refresh to try again."_s;

// What a row shows: name, total, unread.
using Row = QStringList;

// Seeding folder, messages, unread among them; every total differs, so the order is fixed.
struct Seeded {
    QString folder;
    qsizetype total;
    qsizetype unread;
};

// INBOX gets three more unread messages after the login, which the refresh must show.
const Seeded SEEDED[] = {
    {u"INBOX"_s, 1237, 1231},  {u"Work"_s, 12, 0}, {u"Work/2024"_s, 11, 11}, {u"Müşteri"_s, 9, 2},
    {u"Travel Plans"_s, 8, 1}, {u"R&D"_s, 7, 0},   {u"Receipts"_s, 6, 6},    {u"Family"_s, 5, 1},
    {u"Newsletters"_s, 4, 4},  {u"Sent"_s, 3, 0},  {u"Trash"_s, 2, 1},       {u"Spam"_s, 1, 1},
};

// The table after the three late messages. All Mail holds everything but Trash and Spam; the
// [Gmail] container, which cannot be opened, stands last with 0 and no unread.
const QList<Row> ROWS = {
    {u"[Gmail]/All Mail"_s, u"1.305"_s, u"1.259"_s},
    {u"INBOX"_s, u"1.240"_s, u"1.234"_s},
    {u"Work"_s, u"12"_s, u"-"_s},
    {u"Work/2024"_s, u"11"_s, u"11"_s},
    {u"Müşteri"_s, u"9"_s, u"2"_s},
    {u"Travel Plans"_s, u"8"_s, u"1"_s},
    {u"R&D"_s, u"7"_s, u"-"_s},
    {u"Receipts"_s, u"6"_s, u"6"_s},
    {u"Family"_s, u"5"_s, u"1"_s},
    {u"Newsletters"_s, u"4"_s, u"4"_s},
    {u"[Gmail]/Sent Mail"_s, u"3"_s, u"-"_s},
    {u"[Gmail]/Trash"_s, u"2"_s, u"1"_s},
    {u"[Gmail]/Spam"_s, u"1"_s, u"1"_s},
    {u"[Gmail]"_s, u"0"_s, u"-"_s},
};

// Three unread messages for INBOX, seeded after the login.
QList<SeedMessage> late_unread() {
    return make_messages(3, SeedMessage{});
}

class HomePanelTest : public gui::DovecotScreenTest {
protected:
    void SetUp() override {
        QList<SeedMessage> messages;
        for (const Seeded& s : SEEDED) {
            messages += make_messages(s.total, SeedMessage{}, [&](qsizetype i, SeedMessage& m) {
                m.folder = s.folder;
                m.seen = i >= s.unread;
            });
        }
        open(messages, u"nav_home"_s);
        // Raising home refreshed the cards; nothing runs once that is done.
        ASSERT_TRUE(gui::wait_for_workers());
        window_->settle();
    }

    QTreeWidget* tree() { return window_->find<QTreeWidget>(TREE); }

    QList<Row> rows() {
        QList<Row> shown;
        QTreeWidget* table = tree();
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = table->topLevelItem(i);
            shown.append({item->text(0), item->text(1), item->text(2)});
        }
        return shown;
    }

    // Presses Refresh and waits until its worker is done and its updates are applied.
    void refresh() {
        window_->click(REFRESH);
        ASSERT_TRUE(gui::wait_for_workers());
        window_->settle();
    }

    QString card(const char* role) {
        return window_->text(u"stat_card_"_s + QString::fromLatin1(role));
    }
};

TEST_F(HomePanelTest, RefreshListsEveryFolderLargestFirstAndRefreshesTheCards) {
    EXPECT_EQ(window_->text(STATUS), u"Click Refresh after logging in."_s);
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_EQ(card("total"), u"1.302"_s);
    server_.seed(late_unread());

    refresh();
    EXPECT_EQ(rows(), ROWS);
    EXPECT_EQ(window_->text(STATUS), UPDATED_14);
    EXPECT_EQ(card("total"), u"1.305"_s);
    EXPECT_EQ(card("unread"), u"1.234"_s);
    // The private Dovecot reports a quota of 15 GB, as Gmail does.
    EXPECT_TRUE(card("storage").endsWith(u" of 15 GB"_s)) << card("storage").toStdString();
    EXPECT_TRUE(window_->find<QWidget>(u"stat_storage_bar"_s)->isVisible());
    for (int column = 1; column < 3; ++column) {
        EXPECT_EQ(tree()->topLevelItem(0)->textAlignment(column), int(Qt::AlignCenter));
    }

    // Headings sort nothing.
    QHeaderView* header = tree()->header();
    for (int column = 0; column < 3; ++column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
    EXPECT_EQ(rows(), ROWS);

    // A logout empties the line and keeps the rows; Refresh then sends nothing.
    window_->click(u"logout_btn"_s);
    ASSERT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(window_->text(STATUS), QString());
    window_->click(u"nav_home"_s);
    const QStringList sent = relay_->commands();
    window_->click(REFRESH);
    EXPECT_EQ(worker::active_count(), 0);
    EXPECT_EQ(relay_->commands(), sent);
    EXPECT_EQ(rows(), ROWS);

    // A language switch rebuilds the panel empty, with the hint in the new language.
    window_->click(u"lang_tr"_s);
    ASSERT_TRUE(gui::wait_until([&] { return tree()->headerItem()->text(1) == u"Toplam Mail"; }));
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_EQ(window_->text(STATUS), u"Giriş yaptıktan sonra Yenile'ye basın."_s);
}

// The later press takes over: the sweep it replaces sends no more and shows nothing, and the
// table is the later sweep's whole.
TEST_F(HomePanelTest, ASecondPressTakesOverFromARunningSweep) {
    server_.seed(late_unread());
    gui::WidgetHistory history(window_->app(), {STATUS});
    const qsizetype before = relay_->commands().size();
    // The first sweep waits at its third folder while the second press queues behind it.
    relay_->arm("STATUS", 2 + 3, gui::ImapRelay::Gate::HoldReplies);
    window_->click(REFRESH);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(REFRESH);
    relay_->release();
    ASSERT_TRUE(gui::wait_for_workers());
    window_->settle();

    EXPECT_EQ(rows(), ROWS);
    EXPECT_EQ(history.of(STATUS), QStringList({u"Click Refresh after logging in."_s, UPDATED_14}));
    // The first refresh ended at the folder it waited at; then the second ran whole: the
    // cards' two STATUS, the storage card's GETQUOTAROOT, the LIST and the fourteen folders'
    // STATUS.
    QStringList one_refresh = {u"STATUS"_s, u"STATUS"_s, u"GETQUOTAROOT"_s, u"LIST"_s};
    const QStringList cut_short = one_refresh + QStringList(3, u"STATUS"_s);
    for (int i = 0; i < 14; ++i) one_refresh.append(u"STATUS"_s);
    QStringList sent;
    for (const QString& command : relay_->commands().mid(before)) {
        sent.append(command.section(u' ', 1, 1));
    }
    EXPECT_EQ(sent, cut_short + one_refresh);
    EXPECT_TRUE(session_lock_free());
}

TEST_F(HomePanelTest, ConnectionCutDuringTheSweepKeepsThePreviousRowsAndSaysSo) {
    refresh();
    ASSERT_EQ(rows().size(), 14);
    const QList<Row> before = rows();
    server_.seed(late_unread());

    // The cards' two STATUS pass; the fifth folder's never reaches the server.
    relay_->arm("STATUS", 2 + 5, gui::ImapRelay::Gate::CutBefore);
    refresh();
    EXPECT_TRUE(relay_->reached());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(window_->text(STATUS), FAILED);
    // The cards were refreshed before the cut.
    EXPECT_EQ(card("total"), u"1.305"_s);
    EXPECT_TRUE(session_lock_free());

    // The next refresh opens the session again and lists every folder.
    refresh();
    EXPECT_EQ(rows().size(), 14);
    EXPECT_EQ(window_->text(STATUS), u"14 folders updated. Double-click for details."_s);
}

struct DetailsCase {
    const char* name;
    QString row;
    QString text;
    std::optional<QString> manuel_key;  // the manual-delete folder the box offers, if any
};

void PrintTo(const DetailsCase& c, std::ostream* os) {
    *os << c.name;
}

class HomePanelDetails : public HomePanelTest, public testing::WithParamInterface<DetailsCase> {
protected:
    // Double-clicks the row named name and returns the box that opened.
    QMessageBox* open_details(const QString& name) {
        QTreeWidget* table = tree();
        const QList<QTreeWidgetItem*> found = table->findItems(name, Qt::MatchExactly, 0);
        EXPECT_EQ(found.size(), 1);
        if (found.isEmpty()) return nullptr;
        table->scrollToItem(found[0]);
        const QPoint at = table->visualItemRect(found[0]).center();
        // A view takes a double-click only on the index that its press selected.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QMessageBox* box = nullptr;
        gui::wait_until([&] {
            box = window_->app().findChild<QMessageBox*>(u"home_details_box"_s);
            return box != nullptr && box->isVisible();
        });
        return box;
    }
};

TEST_P(HomePanelDetails, DoubleClickShowsTheFolderAndOffersTheManualDeleteScreen) {
    const DetailsCase& c = GetParam();
    server_.seed(late_unread());
    refresh();
    QMessageBox* box = open_details(c.row);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), u"Folder Details"_s);
    EXPECT_EQ(box->text(), c.text);
    for (QAbstractButton* button : box->buttons()) {
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
    }
    auto* open_btn = box->findChild<QPushButton*>(u"home_details_open_btn"_s);
    const std::shared_ptr<ManuelRequest> request =
        window_->app().screen_states()->of<ManuelRequest>(u"manuel"_s);
    if (!c.manuel_key) {
        EXPECT_EQ(open_btn, nullptr);
        box->findChild<QPushButton*>(u"home_details_close_btn"_s)->click();
        EXPECT_TRUE(gui::wait_until([&] {
            return window_->app().findChild<QMessageBox*>(u"home_details_box"_s) == nullptr;
        }));
        EXPECT_EQ(window_->current_frame(), u"home"_s);
        EXPECT_EQ(request->take(), std::nullopt);
        return;
    }
    ASSERT_NE(open_btn, nullptr);
    EXPECT_EQ(open_btn->text(), u"Open in Manual Delete"_s);
    open_btn->click();
    EXPECT_EQ(window_->current_frame(), u"manuel"_s);
    // The manual-delete screen takes the request when it is shown and shows the folder in its
    // menu.
    EXPECT_EQ(window_->find<QComboBox>(u"manuel_folder_var"_s)->currentText(), *c.manuel_key);
    EXPECT_EQ(request->take(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomePanelDetails,
    testing::Values(
        DetailsCase{"Inbox", u"INBOX"_s,
                    u"Folder: INBOX\nName on the server: INBOX\nTotal Emails: 1.240\n"
                    u"Unread: 1.234"_s,
                    u"INBOX"_s},
        DetailsCase{"AllMail", u"[Gmail]/All Mail"_s,
                    u"Folder: [Gmail]/All Mail\nName on the server: \"[Gmail]/All Mail\"\n"
                    u"Total Emails: 1.305\nUnread: 1.259"_s,
                    u"All Mail"_s},
        DetailsCase{"Spam", u"[Gmail]/Spam"_s,
                    u"Folder: [Gmail]/Spam\nName on the server: [Gmail]/Spam\n"
                    u"Total Emails: 1\nUnread: 1"_s,
                    u"Spam"_s},
        DetailsCase{"Trash", u"[Gmail]/Trash"_s,
                    u"Folder: [Gmail]/Trash\nName on the server: [Gmail]/Trash\n"
                    u"Total Emails: 2\nUnread: 1"_s,
                    u"Trash"_s},
        DetailsCase{"NonAsciiLabel", u"Müşteri"_s,
                    u"Folder: Müşteri\nName on the server: M&APwBXw-teri\nTotal Emails: 9\n"
                    u"Unread: 2"_s,
                    std::nullopt},
        DetailsCase{"Container", u"[Gmail]"_s,
                    u"Folder: [Gmail]\nName on the server: [Gmail]\nTotal Emails: 0\n"
                    u"Unread: 0"_s,
                    std::nullopt}),
    [](const testing::TestParamInfo<DetailsCase>& info) { return info.param.name; });

}  // namespace
