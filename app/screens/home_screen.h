#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

#include "mail/imap_service.h"

class ScreenHost;
class QGridLayout;
class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

// The home frame: the title and four stat cards (total, unread, account, storage) above the folder
// status panel, which takes the third row.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"home";

    HomeScreen(ScreenHost& host, QWidget* parent);

    // The value labels by role: "total", "unread", "email", "storage". Each starts as "-".
    const QMap<QString, QLabel*>& stat_cards() const { return stat_cards_; }
    // The grid whose third row, across the three columns, takes all spare height.
    QGridLayout* grid() const { return grid_; }

    // The cards show the counts and the address of the account signed in.
    void _update_stat_cards(const imap_service::AccountStats& stats);
    // "<used> of <limit>" with the share as a bar, or that the server does not report it.
    void _update_storage_card(const std::optional<imap_service::Storage>& storage);

    // Refreshes the stat cards and the folder table on a worker; nothing while logged out. A
    // later press takes over: an earlier refresh still running sends no more and shows nothing.
    void _refresh_home();
    // Replaces every row of the folder table and says how many folders it lists.
    void _update_home_folder_tree(const QList<imap_service::FolderCount>& folders);

    // A logout empties the panel's status line; the rows stay.
    void _clear_at_logout();
    // Another account: the previous one's folders and counts go.
    void _forget_account();

    // The menu value of the manual-delete screen for a folder reference, when it is one of
    // that screen's four folders.
    static std::optional<QString> manuel_folder_key(const QString& folder_ref);

private:
    void show_folder_details(QTreeWidgetItem* item);

    ScreenHost& host_;
    QMap<QString, QLabel*> stat_cards_;
    QGridLayout* grid_ = nullptr;
    QProgressBar* storage_bar_ = nullptr;
    QTreeWidget* home_folder_tree_ = nullptr;
    QLabel* home_folder_status_ = nullptr;
    // The rows as the table shows them, in its order (the table is never sorted).
    QList<imap_service::FolderCount> folders_;
};
