#include "screen_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTreeView>
#include <cctype>
#include <cerrno>
#include <utility>
#include <stdexcept>

#include "account/remembered_login.h"
#include "app/result_table.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

namespace gui {

WidgetHistory::WidgetHistory(App& app, QStringList names) : app_(&app), names_(std::move(names)) {
    sample();
    QCoreApplication::instance()->installEventFilter(this);
}

WidgetHistory::~WidgetHistory() {
    QCoreApplication::instance()->removeEventFilter(this);
}

QStringList WidgetHistory::of(const QString& name) {
    sample();
    return values_.value(name);
}

bool WidgetHistory::eventFilter(QObject* watched, QEvent* event) {
    // Worker updates are queued calls to the application object, a language switch one to the
    // window. The event itself is not read: a queued call's event was made on the worker and
    // reaches this thread through locks inside Qt that ThreadSanitizer cannot see. Nor is the
    // widget tree walked for events to other objects: some arrive while part of it is being
    // destroyed.
    if (watched == QCoreApplication::instance() || watched == app_) sample();
    return QObject::eventFilter(watched, event);
}

void WidgetHistory::sample() {
    if (!app_) return;
    for (const QString& name : std::as_const(names_)) {
        QObject* widget = app_->findChild<QObject*>(name);
        QString value;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            value = label->text();
        } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            value = QString::number(bar->value());
        } else {
            continue;
        }
        QStringList& values = values_[name];
        if (values.isEmpty() || values.last() != value) values.append(value);
    }
}

DovecotScreenTest::~DovecotScreenTest() {
    // A test that failed while answers were held must not leave its worker waiting for them.
    if (relay_) relay_->release();
}

void DovecotScreenTest::open(const QList<SeedMessage>& messages, const QString& nav_entry,
                             const QString& lang) {
    server_.start();
    if (!messages.isEmpty()) server_.seed(messages);
    relay_ = std::make_unique<ImapRelay>(server_.settings(), test_certs());
    imap_service::set_server_settings(relay_->settings());
    const QString server = remembered_login::server_of(relay_->settings());
    write_config(appdata_, R"({"lang": ")" + lang.toUtf8() + R"(", "remember": true, "email": ")" +
                               server_.user().toUtf8() + R"(", "server": ")" + server.toUtf8() +
                               R"("})");
    store_->put(remembered_login::store_key(server_.user(), server), server_.password());
    window_ = std::make_unique<Window>(appdata_, store_);
    ASSERT_TRUE(wait_until([&] { return window_->current_frame() == u"home"; }));
    ASSERT_TRUE(wait_for_workers());
    window_->click(nav_entry);
}

bool DovecotScreenTest::session_lock_free() {
    std::timed_mutex& lock = window_->app().session_state()->_imap_lock;
    if (!lock.try_lock()) return false;
    lock.unlock();
    return true;
}

QStringList deleted_lines(qsizetype total) {
    QStringList lines;
    for (qsizetype done = 100; done < total + 100; done += 100) {
        lines.append(QStringLiteral("%1/%2 deleted...").arg(std::min(done, total)).arg(total));
    }
    return lines;
}

QStringList column(const ResultTable& table, int col) {
    QStringList cells;
    for (int row = 0; row < table.row_count(); ++row) cells.append(table.cells(row).value(col));
    return cells;
}

void select_rows(const ResultTable& table, int first, int last) {
    QTreeView* view = table.view();
    QAbstractItemModel* model = view->model();
    view->selectionModel()->select(
        QItemSelection(model->index(first, 0), model->index(last, model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace gui
