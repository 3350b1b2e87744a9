#pragma once

#include <QWidget>
#include <memory>

#include "app/screens/message_pages.h"
#include "app/operations/stop_control.h"

class ScreenHost;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class ResultTable;

// The manual-delete frame: pages through the newest messages of a folder, 2000 at a time, and
// moves the selected ones to the trash.
class ManuelScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"manuel";
    // The page fetches answer to the Stop of KEY, the delete to its own.
    static constexpr QStringView DELETE_GROUP = u"manuel_delete";

    ManuelScreen(ScreenHost& host, QWidget* parent);

    // First page: rows and kept list emptied, then a fetch of the newest 2000.
    void _manuel_fetch();
    // Next page: the 2000 after the last message the page shown reached (the first page when
    // none is shown); the rows stay until the page arrives.
    void _manuel_fetch_next();
    // Moves the selected rows' messages to the trash of the folder they were fetched from.
    void _manuel_delete_selected();

    // Rows of another account than the one signed in leave.
    void _forget_account();

    static OperationWidgets widgets(ScreenHost& host);
    static ResultTable* table(ScreenHost& host);

protected:
    // Rows of another account leave when the screen is shown; a folder asked for by another
    // screen is listed.
    void showEvent(QShowEvent* event) override;

private:
    void _do_manuel_fetch(std::optional<PageOrigin> after);
    // Lists the folder that another screen asked for, if any.
    void take_request();

    ScreenHost& host_;
    std::shared_ptr<MessageListState> list_;
    QComboBox* manuel_folder_var_ = nullptr;
    ResultTable* manuel_tree_ = nullptr;
    QLabel* manuel_page_label_ = nullptr;
    QProgressBar* manuel_progress_ = nullptr;
    QPushButton* manuel_stop_btn_ = nullptr;
    QPushButton* manuel_delete_stop_btn_ = nullptr;
};
