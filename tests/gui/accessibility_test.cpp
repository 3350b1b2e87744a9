// Keyboard and screen-reader access: every screen of the table is walked with Tab and through
// the accessibility interface, in every language, so a screen added later is covered too.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <optional>

#include "app/about_window.h"
#include "app/screen_table.h"
#include "app/wrap_label.h"
#include "gui_harness.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

using namespace Qt::StringLiterals;

namespace {

const QString USER = u"user@example.com"_s;
const QString PASSWORD = u"abcdefghijklmnop"_s;

QString describe(const QWidget* widget) {
    return QString::fromUtf8(widget->metaObject()->className()) + u" \""_s + widget->objectName() +
           u'"';
}

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The widgets that a screen reader must be able to name: whatever takes focus (also by a click
// or by the arrow keys, as the radio buttons of a group that Tab does not stop at), and every
// progress bar and table, shown or not (a Stop button is hidden until its operation runs).
// Parts of a popup (a menu's list) belong to a window of their own and are left out.
QList<QWidget*> named_controls(QWidget* region) {
    QList<QWidget*> controls;
    for (QWidget* widget : region->findChildren<QWidget*>()) {
        if (widget->window() != region->window()) continue;
        // A table's heading row is part of its table, named through it.
        const bool heading = qobject_cast<QHeaderView*>(widget) != nullptr;
        if ((widget->focusPolicy() != Qt::NoFocus && !heading) ||
            qobject_cast<QProgressBar*>(widget) ||
            (qobject_cast<QAbstractItemView*>(widget) && !heading)) {
            controls.append(widget);
        }
    }
    return controls;
}

// The controls under region that Tab can reach now.
QList<QWidget*> tab_stops(QWidget* region) {
    QList<QWidget*> stops;
    for (QWidget* widget : region->findChildren<QWidget*>()) {
        if (widget->window() == region->window() && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
            stops.append(widget);
        }
    }
    return stops;
}

QRect window_rect(QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// b is seen before a: wholly above it, or in the same row and wholly to its left.
bool seen_before(const QRect& b, const QRect& a) {
    if (b.bottom() < a.top()) return true;
    const bool same_row = b.top() <= a.bottom() && a.top() <= b.bottom();
    return same_row && b.right() < a.left();
}

// The controls that focus visits when Tab is pressed over and over from the window's first
// control, once round.
QList<QWidget*> tab_cycle(QWidget* window) {
    QList<QWidget*> all = tab_stops(window);
    QList<QWidget*> cycle;
    if (all.isEmpty()) return cycle;
    window->activateWindow();
    all.first()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i <= all.size() + 1; ++i) {
        QWidget* focused = window->focusWidget();
        if (focused == nullptr || cycle.contains(focused)) break;
        cycle.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return cycle;
}

// Fails unless Tab visits every control of region, one after the other in visual order (top to
// bottom, left to right) and none twice.
void expect_visual_tab_order(const QList<QWidget*>& cycle, QWidget* region, const QString& where) {
    QList<QWidget*> visited;
    for (QWidget* widget : cycle) {
        if (region->isAncestorOf(widget)) visited.append(widget);
    }
    for (QWidget* stop : tab_stops(region)) {
        EXPECT_TRUE(visited.contains(stop))
            << where.toStdString() << ": Tab never reaches " << describe(stop).toStdString();
    }
    for (qsizetype i = 0; i < visited.size(); ++i) {
        for (qsizetype j = i + 1; j < visited.size(); ++j) {
            EXPECT_FALSE(seen_before(window_rect(visited[j]), window_rect(visited[i])))
                << where.toStdString() << ": Tab reaches " << describe(visited[j]).toStdString()
                << " after " << describe(visited[i]).toStdString()
                << ", which stands below or right of it";
        }
    }
}

// Fails on a control without a name, and on a field whose caption label does not name it.
void expect_named(QWidget* region, const QString& where) {
    for (QWidget* control : named_controls(region)) {
        EXPECT_FALSE(accessible_name(control).trimmed().isEmpty())
            << where.toStdString() << ": " << describe(control).toStdString() << " has no name";
    }
    // A caption is the field's label relation, and its name wherever the field's kind takes
    // its name from the accessible name (a menu button on Linux speaks its current entry and
    // leaves the caption to the relation).
    for (QLabel* caption : region->findChildren<QLabel*>()) {
        QWidget* field = caption->buddy();
        if (field == nullptr) continue;
        EXPECT_EQ(field->accessibleName(), caption->text())
            << where.toStdString() << ": " << describe(field).toStdString();
        QAccessibleInterface* caption_face = QAccessible::queryAccessibleInterface(caption);
        bool labelled = false;
        for (const auto& [other, relation] :
             QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label)) {
            labelled = labelled || other == caption_face;
        }
        EXPECT_TRUE(labelled) << where.toStdString() << ": " << describe(field).toStdString()
                              << " is not labelled by its caption";
    }
}

// The width of a text's widest line in font.
int text_width(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

// What a button shows: "&&" is one "&", a single "&" marks the shortcut and is not drawn.
QString shown_text(QString text) {
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The room a button, radio or check box gives its text: the style's contents rectangle, which
// takes off the padding, the border and the indicator with its spacing.
int text_room(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
    if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
    return button->style()->subElementRect(contents, &option, button).width();
}

// One line per text under region that shows less than its whole: a label (word-wrapped ones
// excepted), a button, radio or check box, a table heading. Only what is on screen counts.
QStringList cut_texts(QWidget* region) {
    QStringList cuts;
    const auto check = [&cuts](QWidget* widget, const QString& text, int needs, int has) {
        if (needs <= has) return;
        cuts.append(describe(widget) + u" shows \""_s + text + u"\" in "_s + QString::number(has) +
                    u" of the "_s + QString::number(needs) + u" pixels it needs"_s);
    };
    for (QWidget* widget : region->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != region->window()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            // A label that wraps, also inside a long address, shows its text whole on more lines.
            const bool wraps = label->wordWrap() || dynamic_cast<WrapAnywhereLabel*>(label);
            if (wraps || rich || label->text().isEmpty()) continue;
            check(label, label->text(), text_width(label->font(), label->text()),
                  label->contentsRect().width() - 2 * label->margin());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = shown_text(button->text());
            if (text.isEmpty()) continue;
            check(button, text, text_width(button->font(), text), text_room(button));
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->orientation() != Qt::Horizontal) continue;
            // The style's own measure of a section: the heading in the heading font (a style
            // sheet's too) with the section's padding.
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section)) continue;
                const QString text =
                    header->model()->headerData(section, Qt::Horizontal).toString();
                check(header, text, header->sectionSizeHint(section), header->sectionSize(section));
            }
        }
    }
    return cuts;
}

// With every Stop button of frame shown, as while all of its work runs at once, on every tab:
// Tab still visits the controls in visual order, the Stops among them.
void expect_stops_tabbed_in_visual_order(gui::Window& window, QWidget* frame,
                                         const QString& where) {
    QList<QPushButton*> stops;
    for (QPushButton* button : frame->findChildren<QPushButton*>()) {
        if (button->property("role").toString() == u"stop"_s && button->isHidden()) {
            stops.append(button);
        }
    }
    for (QPushButton* stop : stops) stop->show();
    QList<std::pair<QTabWidget*, int>> pages{{nullptr, 0}};
    for (QTabWidget* tabs : frame->findChildren<QTabWidget*>()) {
        for (int i = 1; i < tabs->count(); ++i) pages.append({tabs, i});
    }
    for (const auto& [tabs, index] : pages) {
        if (tabs) tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        expect_visual_tab_order(tab_cycle(&window.app()), frame,
                                where + u" with its Stops shown"_s +
                                    (tabs ? u" #"_s + QString::number(index) : QString()));
        if (tabs) tabs->setCurrentIndex(0);
    }
    for (QPushButton* stop : stops) stop->hide();
}

void raise_frame(gui::Window& window, const QString& key) {
    auto* stack = qobject_cast<QStackedLayout*>(window.find<QFrame>(u"main_area"_s)->layout());
    ASSERT_NE(stack, nullptr);
    stack->setCurrentWidget(window.app().frames.value(key));
    QCoreApplication::processEvents();
}

struct SignedIn {
    QTemporaryDir appdata;
    std::optional<TlsTestServer> server;
    std::optional<gui::Window> window;

    // Signed in, so that the sidebar shows its account buttons too; every language switch
    // refreshes the home cards once more.
    SignedIn() {
        gui::GmailScript script;
        script.login().detect().stats(10, 1).stats(10, 1);
        for (int i = 0; i < 2 * std::ssize(translations::LANG_FLAGS); ++i) script.stats(10, 1);
        server.emplace(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                       script.steps());
        imap_service::set_server_settings(gui::settings_for(*server));
        window.emplace(appdata, std::make_shared<gui::MemoryStore>());
        window->type(u"email_entry"_s, USER);
        window->type(u"pass_entry"_s, PASSWORD);
        window->click(u"login_btn"_s);
        EXPECT_TRUE(gui::wait_until([&] { return window->app().logged_in(); }));
        window->settle();
    }
};

TEST(Accessibility, EveryScreenIsNamedAndTabbedInVisualOrderInEveryLanguage) {
    SignedIn signed_in;
    gui::Window& window = *signed_in.window;
    for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
        const QString lang = flag.code.toString();
        window.app()._set_lang(lang);
        window.settle();
        for (const ScreenEntry& screen : SCREENS()) {
            const QString where = lang + u'/' + screen.key;
            SCOPED_TRACE(where.toStdString());
            raise_frame(window, screen.key);
            QWidget* frame = window.app().frames.value(screen.key);
            ASSERT_NE(frame, nullptr);
            expect_named(frame, where);
            const QList<QWidget*> cycle = tab_cycle(&window.app());
            QWidget* sidebar = window.find<QWidget>(u"sidebar"_s);
            expect_visual_tab_order(cycle, sidebar, where);
            expect_visual_tab_order(cycle, frame, where);
            // The sidebar stands left of the screen, so Tab goes through it first.
            qsizetype in_sidebar = 0;
            while (in_sidebar < cycle.size() && sidebar->isAncestorOf(cycle[in_sidebar])) {
                ++in_sidebar;
            }
            for (qsizetype i = in_sidebar; i < cycle.size(); ++i) {
                EXPECT_FALSE(sidebar->isAncestorOf(cycle[i]))
                    << "Tab returns to the sidebar at " << describe(cycle[i]).toStdString();
            }
            expect_stops_tabbed_in_visual_order(window, frame, where);
        }
        expect_named(window.find<QWidget>(u"sidebar"_s), lang + u"/sidebar"_s);
    }
}

// Every screen, every tab of it, in every language, at the window's first size and larger: no
// text is cut.
TEST(Accessibility, EveryTextIsShownWholeOnEveryScreenInEveryLanguage) {
    SignedIn signed_in;
    gui::Window& window = *signed_in.window;
    for (const QSize size : {QSize(980, 680), QSize(1400, 900)}) {
        window.app().resize(size);
        for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
            const QString lang = flag.code.toString();
            window.app()._set_lang(lang);
            window.settle();
            ASSERT_TRUE(gui::wait_until([&] { return window.app().size() == size; }));
            for (const QString& cut : cut_texts(window.find<QWidget>(u"sidebar"_s))) {
                ADD_FAILURE() << lang.toStdString() << "/sidebar: " << cut.toStdString();
            }
            for (const ScreenEntry& screen : SCREENS()) {
                raise_frame(window, screen.key);
                QWidget* frame = window.app().frames.value(screen.key);
                ASSERT_NE(frame, nullptr);
                QList<QTabWidget*> tab_views = frame->findChildren<QTabWidget*>();
                QList<std::pair<QTabWidget*, int>> pages{{nullptr, 0}};
                for (QTabWidget* tabs : tab_views) {
                    for (int i = 1; i < tabs->count(); ++i) pages.append({tabs, i});
                }
                for (const auto& [tabs, index] : pages) {
                    if (tabs) tabs->setCurrentIndex(index);
                    QCoreApplication::processEvents();
                    const QString where = lang + u'/' + screen.key +
                                          (tabs ? u'#' + QString::number(index) : QString()) +
                                          u" at "_s + QString::number(size.width()) + u'x' +
                                          QString::number(size.height());
                    for (const QString& cut : cut_texts(frame)) {
                        ADD_FAILURE() << where.toStdString() << ": " << cut.toStdString();
                    }
                }
                for (QTabWidget* tabs : tab_views) tabs->setCurrentIndex(0);
            }
        }
    }
    for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
        AboutWindow about(flag.code.toString(), nullptr);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        for (const QString& cut : cut_texts(&about)) {
            ADD_FAILURE() << flag.code.toString().toStdString() << "/about: " << cut.toStdString();
        }
    }
}

TEST(Accessibility, AboutWindowIsNamedAndTabbedInVisualOrder) {
    gui::application();
    for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
        const QString lang = flag.code.toString();
        SCOPED_TRACE(lang.toStdString());
        AboutWindow about(lang, nullptr);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        expect_named(&about, lang + u"/about"_s);
        const QList<QWidget*> cycle = tab_cycle(&about);
        expect_visual_tab_order(cycle, &about, lang + u"/about"_s);
        EXPECT_TRUE(cycle.contains(about.findChild<QWidget*>(u"about_web"_s)))
            << "the web address is out of the keyboard's reach";
    }
}

TEST(Accessibility, KeysOpenTheWebAddressOfTheAboutWindow) {
    QList<QUrl> opened;
    const AboutWindow::UrlOpener saved = AboutWindow::url_opener();
    AboutWindow::url_opener() = [&](const QUrl& url) { opened.append(url); };
    {
        gui::application();
        AboutWindow about(u"en", nullptr);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        auto* link = about.findChild<QLabel*>(u"about_web"_s);
        ASSERT_NE(link, nullptr);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A}) {
            QTest::keyClick(link, key);
        }
        const QUrl expected(link->text());
        EXPECT_EQ(opened, (QList<QUrl>{expected, expected, expected}));
    }
    AboutWindow::url_opener() = saved;
}

TEST(Accessibility, EnterInThePasswordFieldLogsIn) {
    QTemporaryDir appdata;
    TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                         gui::GmailScript().login().detect().stats(10, 1).stats(10, 1).steps());
    imap_service::set_server_settings(gui::settings_for(server));
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    window.type(u"email_entry"_s, USER);
    window.type(u"pass_entry"_s, PASSWORD);
    QTest::keyClick(window.find<QLineEdit>(u"pass_entry"_s), Qt::Key_Return);
    EXPECT_TRUE(gui::wait_until([&] { return window.current_frame() == u"home"_s; }));
    EXPECT_TRUE(window.app().logged_in());
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_EQ(server.lines(), gui::login_lines(USER, PASSWORD, 1));
    EXPECT_EQ(server.error(), QString());
}

}  // namespace
