// The clean-by-search screen and the senders by domain, through the window against the private
// Dovecot: a preview changes nothing and shows what matched; each action changes exactly that,
// counted per folder before and after; a Stop ends a move between chunks; a domain delete
// leaves a look-alike domain alone.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/result_table.h"
#include "screen_support.h"

using namespace Qt::StringLiterals;

namespace {

using Counts = std::map<QString, qsizetype>;

SeedMessage from(const QByteArray& address, const QByteArray& subject, bool seen = true) {
    SeedMessage m;
    m.from_address = address;
    m.subject = subject;
    m.seen = seen;
    m.size = 3000;
    return m;
}

// INBOX: 40 sales of news@shop.example (10 unread), 20 receipts of b@shop.example, 10 of
// C@SHOP.EXAMPLE, and 30 deals of a@myshop.example that no search for shop.example's sales or
// its domain may take. A message in Archive makes the \Archive folder; Work is a label.
QList<SeedMessage> mailbox() {
    QList<SeedMessage> messages;
    messages += make_messages(40, from("news@shop.example", "Sale"),
                              [](qsizetype i, SeedMessage& m) { m.seen = i >= 10; });
    messages += make_messages(20, from("b@shop.example", "Receipt"));
    messages += make_messages(10, from("C@SHOP.EXAMPLE", "Notice"));
    messages += make_messages(30, from("a@myshop.example", "Deal"));
    SeedMessage archived = from("old@example.org", "Old");
    archived.folder = u"Archive"_s;
    messages.append(archived);
    SeedMessage labelled = from("boss@example.org", "Plan");
    labelled.folder = u"Work"_s;
    messages.append(labelled);
    return messages;
}

class SearchScreenTest : public gui::DovecotScreenTest {
protected:
    void open_screen(const QList<SeedMessage>& messages = mailbox()) {
        open(messages, u"nav_search"_s);
        before_ = counts();
        // The labels and the archive are read when the screen is first shown.
        ASSERT_TRUE(gui::wait_until(
            [&] { return window_->find<QPushButton>(u"search_archive_btn"_s)->isEnabled(); }));
        ASSERT_TRUE(gui::wait_for_workers());
    }
    ResultTable* table() { return window_->find<ResultTable>(u"search_tree"_s); }
    bool finished() {
        return gui::wait_until(
                   [&] { return window_->find<QPushButton>(u"search_stop_btn"_s)->isHidden(); }) &&
               gui::wait_for_workers();
    }
    void preview(const QString& query, const QString& folder = u"All Mail"_s) {
        window_->find<QLineEdit>(u"search_query"_s)->setText(query);
        auto* menu = window_->find<QComboBox>(u"search_folder_var"_s);
        menu->setCurrentIndex(menu->findText(folder));
        window_->click(u"search_preview_btn"_s);
        ASSERT_TRUE(finished());
    }
    // Presses an action's button and answers its question with Yes; gives the question.
    QString act(const QString& button) {
        gui::MessageBoxes boxes(QMessageBox::Yes);
        window_->click(button);
        EXPECT_TRUE(finished());
        return boxes.seen().isEmpty() ? QString() : boxes.seen().front().text;
    }
    void expect_moved(const Counts& changes) {
        Counts expected = before_;
        for (const auto& [folder, change] : changes) expected[folder] += change;
        EXPECT_EQ(counts(), expected);
    }
    QString status() { return window_->text(u"search_status"_s); }

    Counts before_;
};

TEST_F(SearchScreenTest, APreviewShowsTheMatchesAndMoveToTrashMovesExactlyThose) {
    open_screen();
    preview(u"from:shop.example subject:Sale"_s);
    EXPECT_EQ(window_->text(u"search_summary"_s), u"40 emails match, 117 KB in all."_s);
    ASSERT_EQ(table()->row_count(), 40);
    EXPECT_EQ(gui::column(*table(), 2), QStringList(40, u"Sale"_s));
    expect_moved({});

    const QString question = act(u"search_trash_btn"_s);
    EXPECT_EQ(question,
              u"40 email(s) matching \u201cfrom:shop.example subject:Sale\u201d in All Mail will be "
              u"moved to the trash.\n\nContinue?"_s);
    EXPECT_TRUE(status().startsWith(u"Completed! 40 emails deleted."_s)) << status().toStdString();
    EXPECT_EQ(table()->row_count(), 0);
    expect_moved({{u"INBOX"_s, -40}, {u"Trash"_s, 40}});
}

TEST_F(SearchScreenTest, ArchiveMovesToTheArchiveFolderAndMarkReadMarksOnlyTheSelectedRows) {
    open_screen();
    preview(u"from:b@shop.example"_s, u"INBOX"_s);
    ASSERT_EQ(table()->row_count(), 20);
    EXPECT_EQ(act(u"search_archive_btn"_s),
              u"20 email(s) matching \u201cfrom:b@shop.example\u201d in INBOX will be archived."
              u"\n\nContinue?"_s);
    EXPECT_EQ(status(), u"20 emails archived."_s);
    expect_moved({{u"INBOX"_s, -20}, {u"Archive"_s, 20}});

    preview(u"is:unread from:news@shop.example"_s);
    ASSERT_EQ(table()->row_count(), 10);
    gui::select_rows(*table(), 0, 3);
    window_->find<QCheckBox>(u"search_selected_only"_s)->setChecked(true);
    EXPECT_EQ(act(u"search_read_btn"_s),
              u"4 email(s) matching \u201cis:unread from:news@shop.example\u201d in All Mail will "
              u"be marked as read.\n\nContinue?"_s);
    EXPECT_EQ(status(), u"4 emails marked as read."_s);
    preview(u"is:unread from:news@shop.example"_s);
    EXPECT_EQ(table()->row_count(), 6);
    expect_moved({{u"INBOX"_s, -20}, {u"Archive"_s, 20}});
}

// An operator this server has no search for is refused by name before anything is sent.
TEST_F(SearchScreenTest, AnOperatorWithoutEquivalentIsRefusedUnsent) {
    open_screen();
    const qsizetype sent = relay_->commands().size();
    preview(u"category:promotions older_than:1y"_s);
    EXPECT_EQ(status(), u"Error: This server has no search for category:: only Gmail knows that word."_s);
    EXPECT_EQ(relay_->commands().size(), sent);
}

// A Stop during a move ends it between chunks: what the server confirmed moved, the rest stayed,
// and the line says how many.
TEST_F(SearchScreenTest, StopInTheMiddleOfAMoveKeepsTheRest) {
    QList<SeedMessage> messages = mailbox();
    messages += make_messages(1000, from("bulk@list.example", "Digest"));
    open_screen(messages);
    preview(u"from:bulk@list.example"_s, u"INBOX"_s);
    ASSERT_TRUE(window_->text(u"search_summary"_s).startsWith(u"1000 emails match, "_s));
    relay_->arm("UID COPY", 3, gui::ImapRelay::Gate::HoldReplies);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(u"search_trash_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return relay_->reached(); }));
    window_->click(u"search_stop_btn"_s);
    relay_->release();
    ASSERT_TRUE(finished());
    const Counts after = counts();
    const qsizetype moved = before_.at(u"INBOX"_s) - after.at(u"INBOX"_s);
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 1000);
    EXPECT_EQ(after.at(u"Trash"_s) - before_.at(u"Trash"_s), moved);
    EXPECT_TRUE(status().startsWith(u"Completed (stopped)! %1 emails deleted."_s.arg(moved)))
        << status().toStdString();
    EXPECT_EQ(table()->row_count(), 1000 - moved);
}

// The ranking by domain counts each domain's own addresses only; a domain delete names the
// domain and its addresses, and leaves myshop.example alone.
TEST_F(SearchScreenTest, DomainRankingAndADomainDeleteLeaveTheLookAlikeAlone) {
    open(mailbox(), u"nav_sender"_s);
    before_ = counts();
    window_->find<QCheckBox>(u"sender_by_domain"_s)->setChecked(true);
    window_->click(u"sender_list_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(u"sender_status"_s) ==
               u"Double-click a row to fill the field with @domain."_s;
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    ResultTable* ranking = window_->find<ResultTable>(u"sender_tree"_s);
    ASSERT_GE(ranking->row_count(), 2);
    EXPECT_EQ(ranking->cells(0).mid(0, 2),
              QStringList({u"@shop.example  (Addresses: 3)"_s, u"70"_s}));
    EXPECT_EQ(ranking->cells(1).mid(0, 2),
              QStringList({u"@myshop.example  (Addresses: 1)"_s, u"30"_s}));

    QTreeView* view = ranking->view();
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(window_->text(u"sender_entry"_s), u"@shop.example"_s);
    gui::MessageBoxes boxes(QMessageBox::Yes);
    window_->click(u"sender_delete_btn"_s);
    ASSERT_TRUE(gui::wait_until([&] { return !boxes.seen().isEmpty(); }));
    EXPECT_EQ(boxes.seen().front().text,
              u"ALL 70 emails from the 3 address(es) of the domain \u2018@shop.example\u2019 will be "
              u"deleted.\n\nContinue?"_s);
    ASSERT_TRUE(gui::wait_until([&] {
        return window_->text(u"sender_status"_s).startsWith(u"Completed! 70 emails deleted."_s);
    }));
    ASSERT_TRUE(gui::wait_for_workers());
    expect_moved({{u"INBOX"_s, -70}, {u"Trash"_s, 70}});
}

}  // namespace
