#pragma once

#include <QWidget>
#include <memory>

#include "app/screens/message_pages.h"
#include "app/operations/stop_control.h"

class ScreenHost;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class ResultTable;

// The unread frame: lists the inbox's unread, read or all messages, 2000 at a time, marks the
// selected ones as read or moves them to the trash.
class UnreadScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"unread";
    // The page fetches answer to the Stop of KEY; marking and deleting each to its own.
    static constexpr QStringView MARK_GROUP = u"unread_mark";
    static constexpr QStringView DELETE_GROUP = u"unread_delete";
    // A fetch starts this long after its press; a press within it replaces the one before.
    static constexpr int FETCH_DELAY_MS = 80;

    UnreadScreen(ScreenHost& host, QWidget* parent);

    // First page: rows and kept list emptied, a fetch of the newest 2000 80 ms later.
    void _unread_fetch();
    // Next page: the 2000 after the last message the page shown reached (the first page when
    // none is shown), 80 ms later; the rows stay until the page arrives.
    void _unread_fetch_next();
    // The deferred start of the fetch of the current generation: the page after after, or the
    // first page.
    void _do_unread_fetch(std::optional<PageOrigin> after);
    void _unread_mark_selected_read();
    void _unread_delete_selected();

    // Rows of another account than the one signed in leave.
    void _forget_account();

    static OperationWidgets widgets(ScreenHost& host);
    static ResultTable* table(ScreenHost& host);

protected:
    // Rows of another account leave when the screen is shown.
    void showEvent(QShowEvent* event) override;

private:
    // Raises the generation and starts the fetch of that generation after the delay, unless
    // another press came meanwhile.
    void _schedule_fetch(std::optional<PageOrigin> after);

    ScreenHost& host_;
    std::shared_ptr<MessageListState> list_;
    QButtonGroup* unread_filter_var_ = nullptr;
    ResultTable* unread_tree_ = nullptr;
    QLabel* unread_page_label_ = nullptr;
    QProgressBar* unread_progress_ = nullptr;
    QPushButton* unread_stop_btn_ = nullptr;
    QPushButton* unread_mark_stop_btn_ = nullptr;
    QPushButton* unread_delete_stop_btn_ = nullptr;
};
