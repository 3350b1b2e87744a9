/*
 * Drives the real main window from tests: it builds the program's App on a private home folder and
 * an in-memory credential store, sends mouse and key events to widgets found by object name, and
 * reads back what they show. The waits run the event loop on the test's thread, which is how
 * updates posted by workers reach the widgets. Settings a window should start with have to be
 * written before it is built. Failed lookups are reported to gtest and return null or empty, so a
 * test goes on instead of crashing.
 */
#include "gui_harness.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

#include "app/about_window.h"
#include "app/screen_table.h"
#include "account/settings_file.h"
#include "app/theme.h"
#include "app/operations/worker.h"

namespace gui {

QApplication& application() {
    static QApplication* instance = [] {
        // The platform is chosen when QApplication is constructed, so this comes first; a value
        // already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static and not locals.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        theme::apply_dark_fusion(*created);
        return created;
    }();
    return *instance;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

bool wait_for_workers(int timeout_ms) {
    // Zero means the workers have ended, but updates they queued may still be undelivered;
    // Window::settle handles those too.
    return wait_until([] { return worker::active_count() == 0; }, timeout_ms);
}

std::optional<QString> MemoryStore::read(const QString& account) {
    // One lock covers the lookup and the read, so a removal on another thread cannot fall between
    // them. A missing account gives nullopt, which differs from a stored empty password.
    std::lock_guard lock(mutex_);
    if (!entries_.contains(account)) return std::nullopt;
    return entries_.value(account);
}

bool MemoryStore::write(const QString& account, const QString& password) {
    if (refuse_writes_) return false;
    // put takes the mutex itself, and since std::mutex is not recursive, it must not be held here.
    put(account, password);
    return true;
}

void MemoryStore::remove(const QString& account) {
    std::lock_guard lock(mutex_);
    entries_.remove(account);
}

QMap<QString, QString> MemoryStore::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// Replaces an existing entry. It ignores refuse_writes_, so a test can still fill a store that
// refuses the program.
void MemoryStore::put(const QString& account, const QString& password) {
    std::lock_guard lock(mutex_);
    entries_.insert(account, password);
}

MessageBoxes::MessageBoxes(QMessageBox::StandardButton answer) : answer_(answer) {
    // Static QMessageBox calls run their own event loop, in which this timer still fires.
    connect(&timer_, &QTimer::timeout, this, &MessageBoxes::answer_open_boxes);
    timer_.start(10);
}

void MessageBoxes::answer_open_boxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
        // Marked before the click, because the box may stay listed and visible while later ticks
        // run. Each box object is therefore recorded and answered once.
        box->setProperty("answered", true);
        // Recorded before the click, which may close the box.
        seen_.append({box->icon(), box->windowTitle(), box->text()});
        QAbstractButton* button = box->button(answer_);
        // A box without the wanted button gets its first one: with the default answer Ok, a box
        // offering just Yes and No is still answered. One with no buttons is recorded and left
        // open.
        if (button == nullptr) button = box->buttons().value(0);
        if (button != nullptr) button->click();
    }
}

Window::Window(const QTemporaryDir& appdata, std::shared_ptr<MemoryStore> store,
               const QString& base_dir) {
    // No widget may be created before the QApplication exists.
    application();
    // Set before the environment is read from the process, so the program finds its settings in
    // the test's folder.
    qputenv("HOME", appdata.path().toUtf8());
    AppEnvironment environment = AppEnvironment::from_process(std::move(store));
    // Tests for null, not empty: the default argument keeps the program's own folder, while an
    // empty but non-null string would replace it.
    if (!base_dir.isNull()) environment.base_dir = base_dir;
    app_ = new App(std::move(environment));
    app_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app_));
    settle();
}

void Window::settle() {
    EXPECT_TRUE(wait_for_workers()) << "a worker still runs";
    QCoreApplication::processEvents();
}

Window::~Window() {
    // The window goes first, and the wait then keeps its remaining workers from running into the
    // next test. If the App is already gone, the QPointer is null and the delete does nothing.
    delete app_;
    EXPECT_TRUE(wait_for_workers()) << "a worker still runs";
}

void Window::click(const QString& name) {
    if (auto* button = find<QAbstractButton>(name)) {
        // A hidden button fails the test, but the click is still sent.
        EXPECT_TRUE(button->isVisible()) << name.toStdString() << " is not visible";
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

void Window::type(const QString& name, const QString& text) {
    if (auto* entry = find<QLineEdit>(name)) {
        // Emptied first, so text the form filled in by itself does not end up in front of what is
        // typed.
        entry->clear();
        QTest::keyClicks(entry, text);
    }
}

QString Window::text(const QString& name) {
    // Looked up as a plain QObject because the name may belong to any of three widget types. A
    // null result passes through the casts to the failure below.
    QObject* object = app_->findChild<QObject*>(name);
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    if (auto* entry = qobject_cast<QLineEdit*>(object)) return entry->text();
    ADD_FAILURE() << "no text widget named " << name.toStdString();
    return {};
}

QString Window::current_frame() {
    auto* stack = app_->findChild<QStackedLayout*>();
    return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
}

QStringList Window::highlighted_entries() {
    QStringList keys;
    for (auto entry = app_->nav_buttons.cbegin(); entry != app_->nav_buttons.cend(); ++entry) {
        if (entry.value()->property("current").toBool()) keys.append(entry.key());
    }
    return keys;
}

QStringList visit_every_place(
    Window& window, const std::function<void(const QString& place, QWidget& top)>& visit) {
    QStringList visited;
    App& app = window.app();
    auto* stack = app.findChild<QStackedLayout*>();
    if (stack == nullptr) {
        ADD_FAILURE() << "the window has no frames";
        return visited;
    }
    QWidget* shown = stack->currentWidget();
    for (const ScreenEntry& screen : SCREENS()) {
        QWidget* frame = app.frames.value(screen.key);
        // A frame that exists but was never added to the stack could not be raised, so it counts
        // as missing too.
        if (frame == nullptr || stack->indexOf(frame) < 0) {
            ADD_FAILURE() << "no frame " << screen.key.toStdString() << " in the stack";
            continue;
        }
        // Raised directly on the stack; clicking the sidebar would also start the screen's work.
        stack->setCurrentWidget(frame);
        QCoreApplication::processEvents();
        visit(screen.key, *frame);
        visited.append(screen.key);
    }
    stack->setCurrentWidget(shown);
    if (auto* sidebar = window.find<QWidget>(QStringLiteral("sidebar"))) {
        visit(QStringLiteral("sidebar"), *sidebar);
        visited.append(QStringLiteral("sidebar"));
    }
    window.click(QStringLiteral("nav_about"));
    if (auto* about = app.findChild<AboutWindow*>(QStringLiteral("about_window"))) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
        visit(QStringLiteral("about"), *about);
        visited.append(QStringLiteral("about"));
        window.click(QStringLiteral("about_close_btn"));
        // Closed is not enough: the wait lasts until the object is deleted, so a later lookup
        // cannot find the old window.
        EXPECT_TRUE(wait_until([&] {
            return app.findChild<AboutWindow*>(QStringLiteral("about_window")) == nullptr;
        }));
    } else {
        ADD_FAILURE() << "the About window did not open";
    }
    return visited;
}

QStringList every_place() {
    QStringList places;
    for (const ScreenEntry& screen : SCREENS()) places.append(screen.key);
    // Has to follow the order of visit_every_place: the screens, then the sidebar, then About.
    return places << QStringLiteral("sidebar") << QStringLiteral("about");
}

QString config_path(const QTemporaryDir& appdata) {
    return QDir(appdata.path()).filePath(QStringLiteral("Postrake/config.json"));
}

QByteArray read_config(const QTemporaryDir& appdata) {
    QFile file(config_path(appdata));
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_config(const QTemporaryDir& appdata, const QByteArray& bytes) {
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QDir(appdata.path()).filePath(QStringLiteral("Postrake")));
    QFile file(config_path(appdata));
    // A fatal failure leaves only this function; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace gui
