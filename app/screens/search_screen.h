#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/operations/stop_control.h"
#include "jobs/cleanings.h"
#include "jobs/listings.h"

class ScreenHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class ResultTable;

// What the search screen's workers share with it, in the window's screen states: the last
// preview (what every action works on) and the server's labels. Everything but the generation
// is guarded by mutex and written on the UI thread.
struct SearchState {
    // Every preview press takes a new one; only the preview of the current one is shown.
    std::atomic<quint64> generation{0};
    std::mutex mutex;
    // The preview shown: what it found, for which search, folder and account.
    std::optional<jobs::Found> found;
    QString query;
    QString folder_name;
    QString account;
    quint64 shown = 0;  // the generation of the preview shown; 0 for none
    // The labels and whether archiving is offered, as read for places_account.
    QString places_account;
    jobs::SearchPlaces places;
};

// The clean-by-search frame: a search in Gmail's own words in one folder, a preview of what it
// matches (count, total size, the newest 2,000), and then a move to the trash, an archive, a
// label or a read flag for all of it or the selected rows, each asked first.
class SearchScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"search";
    static constexpr qsizetype PREVIEW_ROWS = 2000;

    SearchScreen(ScreenHost& host, QWidget* parent);

    // Reads the search and the folder, and previews on a worker.
    void _search_preview();
    // Asks, naming the count, the search and the folder, then does action to every match of the
    // preview shown, or to the selected rows when "Selected rows only" is ticked.
    void _search_act(jobs::Action action);

    void _clear_at_logout();
    // Another account: the preview and the labels of the previous one go.
    void _forget_account();

    ResultTable* table() const { return search_tree_; }
    static OperationWidgets widgets(ScreenHost& host);

protected:
    // The server's labels are read once per account, when the screen is first shown.
    void showEvent(QShowEvent* event) override;

private:
    void load_places();
    // Fills the folder and label menus and the archive button from the state's places.
    void show_places();
    void forget_preview();

    ScreenHost& host_;
    std::shared_ptr<SearchState> state_;
    QLineEdit* search_query_ = nullptr;
    QComboBox* search_folder_var_ = nullptr;
    ResultTable* search_tree_ = nullptr;
    QLabel* search_summary_ = nullptr;
    QCheckBox* search_selected_only_ = nullptr;
    QPushButton* search_archive_btn_ = nullptr;
    QComboBox* search_label_var_ = nullptr;
    QPushButton* search_label_btn_ = nullptr;
    QLabel* search_status_ = nullptr;
    QProgressBar* search_progress_ = nullptr;
};
