#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app.h"
#include "account/credential_store.h"

// Lets gtest print Qt text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace gui {

// The one QApplication of the test process, offscreen and in the program's dark look. It is
// never destroyed: workers that outlive a test still post to it.
QApplication& application();

// Waits, handling events, until condition holds; false after timeout_ms.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 15000);

// Waits until no worker thread runs.
bool wait_for_workers(int timeout_ms = 15000);

// An in-memory credential store that records what the program did to it.
class MemoryStore final : public CredentialStore {
public:
    explicit MemoryStore(QMap<QString, QString> entries = {}) : entries_(std::move(entries)) {}
    std::optional<QString> read(const QString& account) override;
    bool write(const QString& account, const QString& password) override;
    void remove(const QString& account) override;

    QMap<QString, QString> entries() const;
    void put(const QString& account, const QString& password);
    // From now on every write fails, like a store the user refused to unlock.
    void refuse_writes() { refuse_writes_ = true; }

private:
    std::atomic<bool> refuse_writes_{false};
    mutable std::mutex mutex_;
    QMap<QString, QString> entries_;
};

// Answers every message box that opens while it lives and keeps what each said.
class MessageBoxes : public QObject {
public:
    struct Seen {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    explicit MessageBoxes(QMessageBox::StandardButton answer = QMessageBox::Ok);
    QList<Seen> seen() const { return seen_; }

private:
    void answer_open_boxes();

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QList<Seen> seen_;
};

// A main window as the program builds it, with its home folder (HOME, where the settings live)
// in a folder of the test's own, the given credential store and, optionally, a folder for the
// program's own files.
class Window {
public:
    // Returns once the window is shown and has read the credential store.
    explicit Window(const QTemporaryDir& appdata, std::shared_ptr<MemoryStore> store,
                    const QString& base_dir = {});
    ~Window();

    // Waits until no worker runs, then applies the updates they posted.
    void settle();

    App& app() { return *app_; }

    // The widget of that object name; fails the test when there is none.
    template <typename T>
    T* find(const QString& name) {
        T* widget = app_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
        return widget;
    }
    void click(const QString& name);
    void type(const QString& name, const QString& text);
    QString text(const QString& name);  // of a label, button or line edit

    // The frame on top of the stack.
    QString current_frame();
    // The keys of the highlighted navigation entries.
    QStringList highlighted_entries();

private:
    QPointer<App> app_;
};

// Raises every frame of the table of screens in turn, as the sidebar would but without
// starting any work, then opens the About window from the sidebar; visit gets each place by
// name (the frame's key, "sidebar", "about") and its top widget, once the place is shown.
// Gives the names in the order visited. Ends with the frame of before raised again and the
// About window closed.
QStringList visit_every_place(Window& window,
                              const std::function<void(const QString& place, QWidget& top)>& visit);
// The names visit_every_place gives, in its order.
QStringList every_place();

// The settings file under appdata (the test's home folder), and its bytes.
QString config_path(const QTemporaryDir& appdata);
QByteArray read_config(const QTemporaryDir& appdata);
void write_config(const QTemporaryDir& appdata, const QByteArray& bytes);

}  // namespace gui
