// The About window opened from the sidebar: modal, one link row, texts by language.
#include "app/about_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "gui_harness.h"

using namespace Qt::StringLiterals;

namespace {

// Records the addresses that the window would open instead of starting a browser.
class RecordedUrls {
public:
    // The opener is shared by the whole class and reached by reference, so assigning to it
    // redirects later link clicks. The lambda captures this, so it must not stay installed longer
    // than the recorder lives; the destructor puts the saved opener back.
    RecordedUrls() {
        saved_ = AboutWindow::url_opener();
        AboutWindow::url_opener() = [this](const QUrl& url) { urls_.append(url); };
    }
    ~RecordedUrls() { AboutWindow::url_opener() = saved_; }
    QList<QUrl> urls() const { return urls_; }

private:
    AboutWindow::UrlOpener saved_;
    QList<QUrl> urls_;
};

// Clicks the sidebar entry, then looks the window up by object name and waits until it is on
// screen. A missing window is recorded as a failure and returned as null, so callers assert on the
// result before using it.
AboutWindow* open_about(gui::Window& window) {
    window.click(u"nav_about"_s);
    auto* about = window.app().findChild<AboutWindow*>(u"about_window"_s);
    EXPECT_NE(about, nullptr);
    if (about) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
    }
    return about;
}

// A click as the window system delivers it to the main window, where a modal window can block
// it; a click sent to the widget itself would pass any modal window by.
void click_in_window(gui::Window& window, const QString& name) {
    auto* button = window.find<QPushButton>(name);
    if (!button) return;
    QWindow* handle = window.app().windowHandle();
    // The event goes to the main window's handle, so the button's centre has to be converted to
    // that window's coordinates.
    QTest::mouseClick(handle, Qt::LeftButton, {},
                      button->mapTo(&window.app(), button->rect().center()));
}

// Waits until the object is gone, not merely hidden. Otherwise the next open_about could find the
// old window by its name. Pointers returned by open_about must not be used after this.
void close_about(gui::Window& window) {
    window.click(u"about_close_btn"_s);
    EXPECT_TRUE(gui::wait_until([&] {
        return window.app().findChild<AboutWindow*>(u"about_window"_s) == nullptr;
    })) << "Close did not destroy the window";
}

TEST(AboutWindow, ModalWhileOpenAndTheSidebarReactsAgainAfterClose) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    AboutWindow* about = open_about(window);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), about);
    EXPECT_EQ(about->size(), QSize(480, 560));
    // Equal minimum and maximum sizes are what keep the user from resizing it.
    EXPECT_EQ(about->minimumSize(), about->maximumSize()) << "the window can be resized";

    gui::MessageBoxes boxes;
    click_in_window(window, u"nav_home"_s);
    click_in_window(window, u"nav_trash"_s);
    // A click's handler runs inside the click, so a blocked click has had its chance by now.
    EXPECT_EQ(window.current_frame(), u"login"_s);
    EXPECT_TRUE(boxes.seen().isEmpty()) << "the sidebar reacted behind the About window";

    close_about(window);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // This is the same click that had no effect above. That it now changes the frame shows that
    // the coordinates do hit the button and that only the modal window held it back.
    click_in_window(window, u"nav_home"_s);
    EXPECT_EQ(window.current_frame(), u"home"_s);
}

TEST(AboutWindow, OnlyTheWebRowReactsToClicks) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    // Installed before the window opens, so no click in this test can start a browser.
    RecordedUrls recorded;
    AboutWindow* about = open_about(window);
    ASSERT_NE(about, nullptr);
    const struct {
        const char* value;
        bool link;
    } rows[] = {{"about_dev", false},
                {"about_job", false},
                {"about_country", false},
                {"about_web", true},
                {"about_mail", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        auto* label = about->findChild<QLabel*>(QString::fromUtf8(row.value));
        ASSERT_NE(label, nullptr);
        // Counts are compared per row: a left and a right click together may add one address on
        // the web row and none on the others.
        const qsizetype before = recorded.urls().size();
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseClick(label, Qt::RightButton);
        EXPECT_EQ(recorded.urls().size() - before, row.link ? 1 : 0);
        EXPECT_EQ(label->cursor().shape(), row.link ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Plain text keeps Qt from reading markup in a value, so no link can come from the text
        // itself.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(recorded.urls(), QList<QUrl>{QUrl(u"https://postrake.example.org"_s)});
    close_about(window);
}

TEST(AboutWindow, RowLabelsStayAfterALanguageSwitchWhileCloseFollowsIt) {
    // The labels carry both languages in one string, which is why a switch must leave them alone.
    // Entry i here is the expected text of entry i in label_keys.
    const QStringList row_labels{u"Yazılımı Yazan / Developer"_s, u"Meslek / Profession"_s,
                                 u"Ülkeler / Countries"_s, u"Web Sitesi / Website"_s,
                                 u"İletişim / Contact"_s};
    const QStringList value_keys{u"about_dev"_s, u"about_job"_s, u"about_country"_s, u"about_web"_s,
                                 u"about_mail"_s};
    const QStringList label_keys{u"about_dev_label"_s, u"about_job_label"_s,
                                 u"about_country_label"_s, u"about_web_label"_s,
                                 u"about_mail_label"_s};
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    // The cases share one window, so the language carries over: the first checks the Turkish start
    // state, the second switches to English, and the third goes from English to Polish.
    const struct {
        const char* lang_button;  // pressed before opening, or empty
        const char* close;
    } cases[] = {{"", "Kapat"}, {"lang_en", "Close"}, {"lang_pl", "Zamknij"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        if (*c.lang_button) {
            // Followed by a guard: the new sidebar may well be built at the old one's address.
            const QPointer<QWidget> old_sidebar = window.find<QWidget>(u"sidebar"_s);
            window.click(QString::fromUtf8(c.lang_button));
            // A language switch replaces the sidebar. Waiting for the old one to be destroyed and
            // the new entry to be visible ensures that open_about clicks a live button.
            ASSERT_TRUE(gui::wait_until([&] {
                auto* about = window.app().findChild<QWidget*>(u"nav_about"_s);
                return old_sidebar.isNull() && about && about->isVisible();
            }));
        }
        AboutWindow* about = open_about(window);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), u"Hakkında / About"_s);
        EXPECT_EQ(window.text(u"about_app_title"_s), u"Postrake"_s);
        EXPECT_EQ(window.text(u"about_version"_s), u"v"_s + QStringLiteral(POSTRAKE_VERSION));
        // The line break right after the version makes the match exact: a longer version that
        // merely begins the same way would fail.
        EXPECT_TRUE(window.text(u"about_footer"_s)
                        .startsWith(u"Postrake v"_s + QStringLiteral(POSTRAKE_VERSION) + u'\n'));
        EXPECT_EQ(window.text(u"about_dev"_s), u"Postrake developers"_s);
        for (qsizetype i = 0; i < label_keys.size(); ++i) {
            EXPECT_EQ(window.text(label_keys[i]), row_labels[i]);
        }
        // The values stand in one column, each whole, inside the card.
        const auto* card = window.find<QWidget>(u"about_card"_s);
        QList<int> value_lefts;
        for (const QString& key : value_keys) {
            const auto* value = window.find<QLabel>(key);
            // Positions are taken relative to the card, so the left edges can be compared with
            // each other and with the card's own rectangle.
            const QRect place(value->mapTo(card, QPoint(0, 0)), value->size());
            value_lefts.append(place.left());
            // A label narrower than its size hint would cut its text off.
            EXPECT_GE(value->width(), value->sizeHint().width()) << key.toStdString();
            EXPECT_TRUE(card->rect().contains(place)) << key.toStdString();
        }
        // Compares against a list that repeats the first left edge once per value, so a single
        // value out of line fails and the message shows all positions.
        EXPECT_EQ(value_lefts, QList<int>(value_keys.size(), value_lefts.front()));
        EXPECT_EQ(window.text(u"about_close_btn"_s), QString::fromUtf8(c.close));
        // Closed within the loop so that the next language gets a newly built About window.
        close_about(window);
    }
}

}  // namespace
