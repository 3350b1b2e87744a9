#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "app/operations/stop_control.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ResultTable;
class ScreenHost;
struct SizeState;

// The sender screen's second tab: scans All Mail newest first in batches of 2000 for messages
// of at least a minimum size, keeps what every batch found in one table, and moves selected
// ones to the trash.
class SizeTab : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype BATCH = 2000;
    // The scan answers to the tab's Stop button, the delete to its own.
    static constexpr QStringView STOP_GROUP = u"size";
    static constexpr QStringView DELETE_GROUP = u"size_delete";

    SizeTab(ScreenHost& host, QWidget* parent);

    // Scans one batch on a worker: more false starts over with the newest, more true goes on
    // after the last batch. While a scan runs the scan buttons wait for it.
    void _size_scan_next(bool more);
    // The selected-rows flow; the move runs on a worker after All Mail's UIDVALIDITY is checked.
    void _size_delete_selected();

    void _clear_at_logout();

    // The minimum in bytes that a size text asks for; none when the text is not a finite
    // decimal number. An empty text means 5 MB.
    static std::optional<qint64> min_size_bytes(const QString& text);

    ResultTable* size_tree() const { return size_tree_; }

    // The scan's widgets in the size tab that host has when an update is applied.
    static OperationWidgets widgets(ScreenHost& host);

    // Empties the kept scan and the table when they belong to another account than the one
    // signed in now; the caller does not hold the state's lock.
    void forget_other_account();

protected:
    // The rows belong to the account that was signed in when they were found: another
    // account's login, which always shows home first, empties them before they are seen.
    void showEvent(QShowEvent* event) override;

private:
    void set_scan_buttons_enabled(bool enabled);

    ScreenHost& host_;
    std::shared_ptr<SizeState> state_;
    QLineEdit* size_entry_ = nullptr;
    QPushButton* size_scan_btn_ = nullptr;
    QPushButton* size_scan_more_ = nullptr;
    QPushButton* size_stop_btn_ = nullptr;
    QPushButton* size_delete_stop_btn_ = nullptr;
    ResultTable* size_tree_ = nullptr;
    QLabel* size_status_ = nullptr;
    QProgressBar* size_progress_ = nullptr;
};
