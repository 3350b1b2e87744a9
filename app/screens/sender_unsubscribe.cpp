/*
 * Fills the unsubscribe column of the sender ranking and carries out leaving the list of a
 * selected sender. Marks read from the record file become cell text, while the ranking's rows are
 * kept by address so that the button can find the offer behind the selected row. All questions are
 * asked on the UI thread first; a worker then sends the request or mail and posts the result back.
 * Success remembers the address and shows the delete button, which leads into the tab's sender
 * delete. The next ranking withdraws that button again.
 */
#include "app/screens/sender_unsubscribe.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/operations/runner.h"
#include "app/result_table.h"
#include "app/screen_host.h"
#include "app/screens/sender_screen.h"
#include "app/screens/sender_tab.h"
#include "app/theme.h"
#include "jobs/unsubscribe_sender.h"

namespace {

// Null when host has no sender screen. Posted updates look the tab up here instead of capturing
// it, since it may be gone by the time they run.
SenderTab* tab_of(ScreenHost& host) {
    SenderScreen* screen = screen_of<SenderScreen>(host);
    return screen ? screen->sender_tab() : nullptr;
}

// The day is the user's local one: 23:30 UTC on 4 March reads 05.03 in a zone one hour ahead.
QString day_text(const QDateTime& moment) {
    return moment.toLocalTime().toString(u"dd.MM.yyyy");
}

// The SMTP server of the account: Gmail's, the one remembered, or one the user names now (and
// which is remembered with the login).
std::optional<unsubscribe::SmtpServer> smtp_server(ScreenHost& host, QWidget* parent) {
    const ServerSettings imap = imap_service::server_settings();
    // The dialog comes up only when neither the IMAP host nor the remembered name leads to a
    // server.
    if (auto known = jobs::smtp_server_for(imap.host, host.remembered_smtp(), imap.ca_file)) {
        return known;
    }
    bool ok = false;
    const QString named = QInputDialog::getText(parent, host._t(u"confirm"),
                                                host._t(u"unsub_smtp_ask"), QLineEdit::Normal,
                                                QString(), &ok);
    // Cancel and a text that yields no server both return nothing, and the caller then sends no
    // mail.
    if (!ok) return std::nullopt;
    std::optional<unsubscribe::SmtpServer> server =
        jobs::smtp_server_for(imap.host, named, imap.ca_file);
    // Only a name that led to a server is remembered, so a mistyped one is asked for again next
    // time.
    if (server) host.remember_smtp(named.trimmed());
    return server;
}

}  // namespace

QString unsubscribe_record_file(const ScreenHost& host) {
    const QString dir = host.settings_dir();
    // QDir takes an empty path as the current directory, so joining one would name a file there.
    // Empty stays empty, which the reader of the record takes as no record.
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("unsubscribes.json"));
}

UnsubscribeMarks::List UnsubscribeMarks::operator()(
    const QList<imap_service::SenderCount>& ranking) const {
    List marks;
    const QList<unsubscribe_record::Entry> entries =
        record_file.isEmpty() ? QList<unsubscribe_record::Entry>()
                              : unsubscribe_record::load(record_file);
    // Each sender gets an entry, also when it has no mark, so the mark at index i belongs to the
    // sender at index i.
    for (const imap_service::SenderCount& sender : ranking) {
        marks.append(unsubscribe_record::mark_of(entries, account, sender.address, sender.list_id,
                                                 sender.newest));
    }
    return marks;
}

QString unsubscribe_cell(const ScreenHost& host, const imap_service::SenderCount& sender,
                         const std::optional<unsubscribe_record::Mark>& mark) {
    // A mark wins over the offer: a list already left shows its date, even if its mail still
    // offers a way out.
    if (mark) {
        return host._t(mark->still_sending ? u"unsub_still_sending" : u"unsub_done_on",
                       {{u"date", day_text(mark->on)}});
    }
    switch (sender.offer.kind) {
        case unsubscribe::Kind::OneClick:
            return host._t(u"unsub_one_click");
        case unsubscribe::Kind::Mail:
            return host._t(u"unsub_mail");
        case unsubscribe::Kind::WebPage:
            return host._t(u"unsub_web");
        case unsubscribe::Kind::None:
            break;
    }
    return host._t(u"unsub_none");
}

// Has to run before _keep_offers, which hides the delete button created here.
void SenderTab::_add_unsubscribe_buttons(QBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    unsub_btn_ = theme::make_button(host_._t(u"sender_unsub_btn"),
                                    QStringLiteral("sender_unsub_btn"), this);
    theme::set_button_width(unsub_btn_, 180);
    connect(unsub_btn_, &QPushButton::clicked, this, &SenderTab::_unsubscribe_selected);
    row->addWidget(unsub_btn_);
    unsub_delete_btn_ = theme::make_button(host_._t(u"sender_unsub_delete_btn"),
                                           QStringLiteral("sender_unsub_delete_btn"), this);
    theme::set_role(unsub_delete_btn_, "danger");
    theme::set_button_width(unsub_delete_btn_, 260);
    // Stays hidden until an unsubscribe succeeds, because until then there is no address for it to
    // delete.
    unsub_delete_btn_->setVisible(false);
    connect(unsub_delete_btn_, &QPushButton::clicked, this, &SenderTab::_delete_unsubscribed);
    row->addWidget(unsub_delete_btn_);
    row->addStretch(1);
    column->addLayout(row);
}

void SenderTab::_keep_offers(const QList<imap_service::SenderCount>& ranking) {
    offers_.clear();
    for (const imap_service::SenderCount& sender : ranking) {
        // The first row of an address wins; a plain insert would let a later one replace it. Rows
        // without an address are left out, as the lookup goes by address.
        if (!sender.address.isEmpty() && !offers_.contains(sender.address)) {
            offers_.insert(sender.address, sender);
        }
    }
    // The sender left earlier belonged to the previous ranking, so the delete offered for it goes
    // too.
    unsubscribed_.clear();
    unsub_delete_btn_->setVisible(false);
}

void SenderTab::_unsubscribe_selected() {
    const std::vector<ResultTable::RowId> selected = sender_tree_->selected_rows();
    // Only the first selected row counts; with none selected, the address stays empty and the
    // warning below appears.
    const int row = selected.empty() ? -1 : sender_tree_->row_of(selected.front());
    const QString address = row < 0 ? QString() : sender_tree_->tags(row).value(0);
    const auto found = offers_.constFind(address);
    if (address.isEmpty() || found == offers_.cend()) {
        host_.show_warning(host_._t(u"unsub_select_warn"));
        return;
    }
    // A copy, not the iterator: the dialogs below run an event loop, in which a finished ranking
    // could clear offers_. The offer reference points into this copy.
    const imap_service::SenderCount sender = *found;
    const unsubscribe::Offer& offer = sender.offer;
    // Everything the job needs is gathered here on the UI thread. The server and the password
    // start out empty and are filled only for a mail.
    jobs::Unsubscribe what{host_.account(), sender.address, sender.list_id, offer,
                           {imap_service::server_settings().ca_file}, std::nullopt, {},
                           unsubscribe_record_file(host_)};
    switch (offer.kind) {
        case unsubscribe::Kind::None:
            host_.show_warning(host_._t(u"unsub_nothing", {{u"s", sender.sender}}));
            return;
        case unsubscribe::Kind::WebPage:
            // Postrake never opens the page itself: the user's browser does, if the user wants.
            QGuiApplication::clipboard()->setText(offer.url);
            // The address is on the clipboard by now, so it can still be pasted elsewhere after a
            // no.
            if (host_.ask_question(
                    host_._t(u"unsub_web_ask", {{u"s", sender.sender}, {u"url", offer.url}}))) {
                // StrictMode turns a malformed address into an invalid QUrl instead of repairing
                // it into another one.
                QDesktopServices::openUrl(QUrl(offer.url, QUrl::StrictMode));
            }
            return;
        case unsubscribe::Kind::OneClick:
            if (!host_.ask_question(host_._t(u"unsub_confirm_post",
                                             {{u"s", sender.sender}, {u"host", offer.host}}))) {
                return;
            }
            break;
        case unsubscribe::Kind::Mail:
            // The server is settled before the confirmation; without one, the question is skipped
            // and nothing is sent.
            what.smtp = smtp_server(host_, this);
            if (!what.smtp || !host_.ask_question(host_._t(
                                  u"unsub_confirm_mail",
                                  {{u"s", sender.sender}, {u"to", offer.address}}))) {
                return;
            }
            break;
    }
    run_operation(
        host_, stoppable(&SenderTab::widgets, STOP_GROUP, u"unsub_sending"),
        [what, state = host_.session_state(), shown = sender.sender](Operation& operation) mutable {
            // The app password stays in the session's memory until the mail needs it.
            if (what.smtp) what.password = state->password();
            const jobs::Unsubscribed result =
                jobs::unsubscribe_sender(what, [&operation] { return operation.stop_requested(); });
            what.password.fill(u'\0');
            operation.post([result, shown, address = what.sender](ScreenHost& a) {
                SenderTab* tab = tab_of(a);
                if (!tab) return;
                tab->sender_status_->setText(jobs::unsubscribe_line(a.lang(), result, shown));
                set_progress(tab->sender_progress_, result.done ? 1 : 0, 1);
                // After a failure only the line and the empty bar change; the delete button is not
                // brought up.
                if (!result.done) return;
                // The address is kept, not the shown name, because it goes into the sender entry
                // as the search text.
                tab->unsubscribed_ = address;
                tab->unsub_delete_btn_->setVisible(true);
            });
        });
}

void SenderTab::_delete_unsubscribed() {
    if (unsubscribed_.isEmpty()) return;
    // Going through the entry makes this the same delete as for a typed sender, with its own
    // confirmation.
    sender_entry_->setText(unsubscribed_);
    _delete_by_sender();
}
