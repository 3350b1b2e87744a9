#include "demo/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/about_window.h"
#include "app/app.h"
#include "app/screen_table.h"
#include "app/operations/worker.h"

namespace screenshots {

namespace {

constexpr int SIGN_IN_LIMIT_MS = 120'000;
constexpr int WORKERS_LIMIT_MS = 30'000;

// The cards show "-" until the first statistics arrive.
bool signed_in_and_counted(App& window) {
    const auto* total = window.findChild<QLabel*>(QStringLiteral("stat_card_total"));
    return window.logged_in() && total && total->text() != u"-" && worker::active_count() == 0;
}

// Lets the workers that raising a screen started (the home cards' refresh) finish and show.
void settle() {
    QElapsedTimer waited;
    waited.start();
    while (worker::active_count() > 0 && waited.elapsed() < WORKERS_LIMIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
}

bool save(QWidget* widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // Quality 0 is the PNG writer's strongest compression: the pictures go into the repository.
    const bool saved = widget->grab().save(path, "PNG", 0);
    std::fprintf(stderr, "postrake-demo: %s %s\n", saved ? "saved" : "cannot save",
                 qPrintable(QDir::toNativeSeparators(path)));
    return saved;
}

bool take_all(App& window, const QDir& folder) {
    bool ok = true;
    for (const ScreenEntry& screen : SCREENS()) {
        window._show_frame(screen.key);
        settle();
        ok = save(&window, folder, screen.key) && ok;
    }
    window._show_frame(QStringLiteral("home"));
    settle();
    auto* about = new AboutWindow(window.lang(), &window);
    about->show();
    QCoreApplication::processEvents();
    ok = save(about, folder, QStringLiteral("about")) && ok;
    about->close();
    return ok;
}

}  // namespace

void take_when_signed_in(App& window, const QString& folder) {
    auto* poll = new QTimer(&window);
    poll->setInterval(250);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, since, folder] {
        if (!signed_in_and_counted(window)) {
            if (since->elapsed() < SIGN_IN_LIMIT_MS) return;
            poll->stop();
            std::fputs("postrake-demo: no sign-in within two minutes, no pictures taken\n", stderr);
            QApplication::exit(1);
            return;
        }
        poll->stop();
        const QDir dir(folder);
        const bool ok = QDir().mkpath(folder) && take_all(window, dir);
        QApplication::exit(ok ? 0 : 1);
    });
    poll->start();
}

}  // namespace screenshots
