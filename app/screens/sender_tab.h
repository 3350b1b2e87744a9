#pragma once

#include <QHash>
#include <QWidget>
#include <memory>

#include "mail/imap_service.h"

#include "app/operations/stop_control.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ResultTable;
class ScreenHost;
struct RankingState;

// The sender screen's first tab: moves every message from one sender to the trash, and lists
// the senders who send the most so that one of them can be picked with a double-click.
class SenderTab : public QWidget {
    Q_OBJECT

public:
    // The reload of the ranking after a deletion waits this long, so the completion line can be
    // read first.
    static constexpr int RELOAD_DELAY_MS = 500;
    // The deletion and the ranking answer to the tab's Stop button.
    static constexpr QStringView STOP_GROUP = u"sender";

    SenderTab(ScreenHost& host, QWidget* parent);

    // Lists the ranking on a worker. A later start supersedes a running one: only the rows of
    // the last start reach the table. Stop ends it with an empty table.
    void _load_top_senders();
    // Puts the address of the selected row into the entry.
    void _sender_double_click();
    // Asks, then searches All Mail for the sender and moves what it finds on a worker. A field
    // holding "@domain" deletes the mail of every address of that domain: found first, then
    // asked about naming the domain and how many addresses it covers.
    void _delete_by_sender();

    // Leaving the selected sender's list (sender_unsubscribe.cpp): asks, naming the sender and
    // where the request or mail goes, then posts or mails on a worker; a web page is only shown.
    void _unsubscribe_selected();
    // The sender delete for the sender just left.
    void _delete_unsubscribed();

    void _clear_at_logout();
    // Another account: the previous one's ranking goes, and a ranking still running for it
    // shows nothing.
    void _forget_account();

    ResultTable* sender_tree() const { return sender_tree_; }

    // The widgets of the sender tab that host has when an update is applied.
    static OperationWidgets widgets(ScreenHost& host);

private:
    void _add_unsubscribe_buttons(QBoxLayout* column);
    // What the ranking just listed offers, by address, for the Unsubscribe button.
    void _keep_offers(const QList<imap_service::SenderCount>& ranking);

    ScreenHost& host_;
    std::shared_ptr<RankingState> ranking_;
    void _delete_by_domain(const QString& domain);

    QLineEdit* sender_entry_ = nullptr;
    QCheckBox* sender_by_domain_ = nullptr;
    QPushButton* sender_stop_btn_ = nullptr;
    ResultTable* sender_tree_ = nullptr;
    QLabel* sender_status_ = nullptr;
    QProgressBar* sender_progress_ = nullptr;
    QPushButton* unsub_btn_ = nullptr;
    QPushButton* unsub_delete_btn_ = nullptr;
    QHash<QString, imap_service::SenderCount> offers_;
    QString unsubscribed_;  // the address just left
};
