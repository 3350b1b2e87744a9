#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gui_harness.h"
#include "mail/server_settings.h"
#include "support/dovecot_server.h"
#include "support/imap_relay.h"

// Helpers for the tests of the screens that run stoppable operations against the private
// Dovecot.
class ResultTable;

namespace gui {

// The relay lives in the shared test support; the screens' tests name it as their own.
using ::ImapRelay;

// Every value that named widgets of the window showed, in order: label texts and progress-bar
// values. Workers change widgets only through updates posted to the UI thread, each changing a
// widget at most once, so a sample before each posted update misses no value in between. The
// widget is looked up by name at each sample, so a rebuilt screen's widget is followed too.
class WidgetHistory : public QObject {
public:
    WidgetHistory(App& app, QStringList names);
    ~WidgetHistory() override;

    // The values that the widget took, the one it shows now last.
    QStringList of(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sample();

    QPointer<App> app_;
    QStringList names_;
    QMap<QString, QStringList> values_;
};

// A window logged in to a private Dovecot, reached through an ImapRelay, so that a test can hold
// or cut the session at a chosen command.
class DovecotScreenTest : public testing::Test {
protected:
    ~DovecotScreenTest() override;

    // Starts the server, seeds messages and opens a window in lang whose automatic login ends on
    // home; then raises the frame of nav_entry.
    void open(const QList<SeedMessage>& messages, const QString& nav_entry,
              const QString& lang = QStringLiteral("en"));

    // Messages per real folder now.
    std::map<QString, qsizetype> counts() const { return server_.message_counts(); }
    // The session lock is free: nothing holds it once every worker is done.
    bool session_lock_free();

    DovecotServer server_;
    std::unique_ptr<ImapRelay> relay_;
    QTemporaryDir appdata_;
    std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
    std::unique_ptr<Window> window_;
};

// The progress lines of a deletion of total messages in chunks of 100, in English.
QStringList deleted_lines(qsizetype total);

// The cells of one column of a result table, top to bottom.
QStringList column(const ResultTable& table, int col);
// Selects the rows first to last of a result table, as a Shift-click would.
void select_rows(const ResultTable& table, int first, int last);

}  // namespace gui
