#include "demo/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/about_window.h"
#include "app/app.h"
#include "app/operations/worker.h"
#include "app/result_table.h"
#include "app/screen_table.h"
#include "text/translations.h"

namespace screenshots {

namespace {

constexpr int SIGN_IN_LIMIT_MS = 120'000;
// The ranking and the size scan read the whole demo mailbox: generous on a loaded machine.
constexpr int WORKERS_LIMIT_MS = 180'000;
constexpr int DELETE_START_LIMIT_MS = 60'000;

// The cards show "-" until the first statistics arrive.
bool signed_in_and_counted(App& window) {
    const auto* total = window.findChild<QLabel*>(QStringLiteral("stat_card_total"));
    return window.logged_in() && total && total->text() != u"-" && worker::active_count() == 0;
}

// Lets events run until done() holds or limit_ms have passed.
bool wait_for(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return done();
}

// Lets the workers that a press or the raising of a screen started finish and show.
void settle() {
    wait_for([] { return worker::active_count() == 0; }, WORKERS_LIMIT_MS);
}

template <typename T>
T* find(App& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

void press(App& window, const char* name) {
    if (auto* button = find<QAbstractButton>(window, name)) button->click();
}

void type(App& window, const char* name, const QString& text) {
    if (auto* entry = find<QLineEdit>(window, name)) {
        entry->setText(text);
        // The picture shows a long entry from its first word, as a reader starts.
        entry->setCursorPosition(0);
    }
}

// Answers Yes to the question the next press asks (the question runs its own event loop).
void answer_yes_to_next_question(App& window) {
    auto* answer = new QTimer(&window);
    answer->setInterval(50);
    QObject::connect(answer, &QTimer::timeout, &window, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        answer->stop();
        answer->deleteLater();
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    });
    answer->start();
}

bool save(QWidget* widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // Quality 0 is the PNG writer's strongest compression: the pictures go into the repository.
    const bool saved = widget->grab().save(path, "PNG", 0);
    std::fprintf(stderr, "postrake-demo: %s %s\n", saved ? "saved" : "cannot save",
                 qPrintable(QDir::toNativeSeparators(path)));
    return saved;
}

// What a screen needs before its picture shows it at work: a press and its results. Each gives
// true when its picture was saved; file is the picture's name before the language.
using Scene = std::function<bool(App& window, const std::function<bool(const QString&)>& take)>;

struct Shot {
    QString key;
    Scene scene;
};

// A list's fetch may start after a short delay, so the idle workers right after the press do
// not mean it has ended: its rows do.
void wait_for_rows(App& window, const char* table) {
    wait_for(
        [&] {
            auto* rows = find<ResultTable>(window, table);
            return rows && rows->row_count() > 0 && worker::active_count() == 0;
        },
        WORKERS_LIMIT_MS);
}

bool plain(App&, const std::function<bool(const QString&)>& take, const QString& file) {
    settle();
    return take(file);
}

const QList<Shot>& SHOTS() {
    static const QList<Shot> shots = {
        {QStringLiteral("home"),
         [](App& window, const auto& take) {
             press(window, "home_refresh_btn");
             wait_for(
                 [&] {
                     auto* tree = find<QTreeWidget>(window, "home_folder_tree");
                     return tree && tree->topLevelItemCount() > 0;
                 },
                 WORKERS_LIMIT_MS);
             return plain(window, take, QStringLiteral("home"));
         }},
        {QStringLiteral("sender"),
         [](App& window, const auto& take) {
             auto* tabs = find<QTabWidget>(window, "sender_tabs");
             if (tabs) tabs->setCurrentIndex(0);
             press(window, "sender_list_btn");
             wait_for_rows(window, "sender_tree");
             bool ok = plain(window, take, QStringLiteral("sender"));
             if (tabs) tabs->setCurrentIndex(1);
             type(window, "size_entry", QStringLiteral("1"));
             press(window, "size_scan_btn");
             wait_for_rows(window, "size_tree");
             ok = plain(window, take, QStringLiteral("sender_size")) && ok;
             if (tabs) tabs->setCurrentIndex(0);
             return ok;
         }},
        {QStringLiteral("daterange"),
         [](App& window, const auto& take) {
             // The oldest year of the demo mailbox, taken while its move to the trash runs;
             // then stopped, so the other pictures keep most of the mail.
             const QDate today = QDate::currentDate();
             const QString format = QStringLiteral("dd.MM.yyyy");
             type(window, "date_since", today.addYears(-4).toString(format));
             type(window, "date_before", today.addYears(-2).toString(format));
             answer_yes_to_next_question(window);
             press(window, "date_delete_btn");
             wait_for(
                 [&] {
                     auto* bar = find<QProgressBar>(window, "date_progress");
                     return worker::active_count() == 0 ||
                            (bar && bar->value() > bar->minimum() && bar->value() < bar->maximum());
                 },
                 DELETE_START_LIMIT_MS);
             const bool ok = take(QStringLiteral("daterange"));
             press(window, "date_stop_btn");
             settle();
             type(window, "date_since", QString());
             type(window, "date_before", QString());
             return ok;
         }},
        {QStringLiteral("search"),
         [](App& window, const auto& take) {
             // A search of the kind people type into Gmail's own box: one shop's mail over a
             // size, previewed and not acted on.
             type(window, "search_query", QStringLiteral("from:shopwise.example.com larger:10K"));
             press(window, "search_preview_btn");
             wait_for_rows(window, "search_tree");
             const bool ok = plain(window, take, QStringLiteral("search"));
             type(window, "search_query", QString());
             return ok;
         }},
        {QStringLiteral("unread"),
         [](App& window, const auto& take) {
             press(window, "unread_fetch_btn");
             wait_for_rows(window, "unread_tree");
             return plain(window, take, QStringLiteral("unread"));
         }},
        {QStringLiteral("manuel"),
         [](App& window, const auto& take) {
             press(window, "manuel_fetch_btn");
             wait_for_rows(window, "manuel_tree");
             return plain(window, take, QStringLiteral("manuel"));
         }},
    };
    return shots;
}

bool take_language(App& window, const QDir& folder, const QString& lang) {
    window._set_lang(lang);
    settle();
    const auto take = [&](const QString& file) {
        return save(&window, folder, file + u'.' + lang);
    };
    bool ok = true;
    for (const ScreenEntry& screen : SCREENS()) {
        window._show_frame(screen.key);
        settle();
        const auto shot = std::find_if(SHOTS().begin(), SHOTS().end(),
                                       [&](const Shot& s) { return s.key == screen.key; });
        ok = (shot == SHOTS().end() ? plain(window, take, screen.key) : shot->scene(window, take)) &&
             ok;
    }
    window._show_frame(QStringLiteral("home"));
    settle();
    auto* about = new AboutWindow(lang, &window);
    about->show();
    QCoreApplication::processEvents();
    ok = save(about, folder, QStringLiteral("about.") + lang) && ok;
    about->close();
    return ok;
}

bool take_all(App& window, const QDir& folder, const QStringList& languages) {
    bool ok = true;
    for (const QString& lang : languages) ok = take_language(window, folder, lang) && ok;
    return ok;
}

}  // namespace

void take_when_signed_in(App& window, const QString& folder, const QStringList& languages) {
    auto* poll = new QTimer(&window);
    poll->setInterval(250);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, since, folder, languages] {
        if (!signed_in_and_counted(window)) {
            if (since->elapsed() < SIGN_IN_LIMIT_MS) return;
            poll->stop();
            std::fputs("postrake-demo: no sign-in within two minutes, no pictures taken\n", stderr);
            QApplication::exit(1);
            return;
        }
        poll->stop();
        const QDir dir(folder);
        const bool ok = QDir().mkpath(folder) && take_all(window, dir, languages);
        QApplication::exit(ok ? 0 : 1);
    });
    poll->start();
}

QStringList all_languages() {
    QStringList languages;
    for (const translations::LangFlag& flag : translations::LANG_FLAGS) {
        languages.append(flag.code.toString());
    }
    return languages;
}

}  // namespace screenshots
