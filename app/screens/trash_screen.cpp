/*
 * Shows how many messages the trash holds and empties it on request. Counting and emptying each
 * run on a worker and post their results back to the UI thread. Emptying asks first, reports
 * through the status line and the bar, and then starts a new count and a refresh of the
 * statistics. The count reports only through its own label, so it leaves the line about the
 * emptying readable.
 */
#include "app/screens/trash_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/operations/runner.h"
#include "jobs/cleanings.h"
#include "jobs/listings.h"
#include "app/screen_host.h"
#include "app/theme.h"

TrashScreen::TrashScreen(ScreenHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"trash_title"), QMargins(30, 30, 30, 10));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("trash_card"));
    theme::set_role(card, "card");
    auto* card_column = new QVBoxLayout(card);
    card_column->setContentsMargins(0, 0, 0, 0);
    card_column->setSpacing(0);

    auto* count_row = new QHBoxLayout;
    count_row->setContentsMargins(20, 20, 20, 10);
    count_row->setSpacing(0);
    count_row->addWidget(theme::make_label(host._t(u"trash_count_label"), 13, false, card));
    count_row->addSpacing(10);
    // The dash means not counted yet. Building the screen starts no count, so it stays until one
    // has finished.
    trash_count_lbl_ = theme::make_label(QStringLiteral("-"), 18, true, card);
    trash_count_lbl_->setObjectName(QStringLiteral("trash_count_lbl"));
    theme::set_text_color(trash_count_lbl_, u"#4da6ff");
    count_row->addWidget(trash_count_lbl_);
    count_row->addSpacing(16);
    QPushButton* refresh =
        theme::make_button(host._t(u"refresh"), QStringLiteral("trash_refresh_btn"), card);
    refresh->setFixedSize(80, 28);
    refresh->setFont(theme::pixel_font(11));
    refresh->setProperty("small", true);
    connect(refresh, &QPushButton::clicked, this, &TrashScreen::_trash_refresh_count);
    count_row->addWidget(refresh);
    count_row->addStretch(1);
    card_column->addLayout(count_row);

    QLabel* hint = theme::make_label(host._t(u"trash_hint"), 12, false, card);
    theme::set_text_color(hint, theme::GRAY60);
    card_column->addLayout(theme::padded(hint, QMargins(20, 0, 20, 16), Qt::AlignHCenter));

    QPushButton* empty =
        theme::make_button(host._t(u"trash_empty_btn"), QStringLiteral("trash_empty_btn"), card);
    theme::set_role(empty, "danger");
    empty->setFixedSize(260, 44);
    empty->setFont(theme::pixel_font(14, true));
    connect(empty, &QPushButton::clicked, this, &TrashScreen::_empty_trash);
    card_column->addLayout(theme::padded(empty, QMargins(0, 0, 0, 20), Qt::AlignHCenter));
    column->addLayout(theme::padded(card, QMargins(30, 10, 30, 10)));

    trash_progress_ = new QProgressBar(this);
    trash_progress_->setObjectName(QStringLiteral("trash_progress"));
    trash_progress_->setFixedWidth(500);
    trash_progress_->setTextVisible(false);
    trash_progress_->setAccessibleName(host._t(u"trash_title"));
    // An empty bar rather than a busy one: the range is one step with none done.
    set_progress(trash_progress_, 0, 1);
    column->addLayout(theme::padded(trash_progress_, QMargins(30, 15, 30, 4), Qt::AlignHCenter));

    trash_status_ = theme::make_label(QString(), 12, false, this);
    trash_status_->setObjectName(QStringLiteral("trash_status"));
    theme::set_text_color(trash_status_, theme::GRAY60);
    column->addLayout(theme::padded(trash_status_, QMargins(0, 4, 0, 4), Qt::AlignHCenter));

    // The button stops the work started under KEY. _empty_trash uses the same key, and the two
    // must stay equal for Stop to reach it.
    trash_stop_btn_ = make_stop_button(host, 120, this, KEY.toString());
    trash_stop_btn_->setObjectName(QStringLiteral("trash_stop_btn"));
    column->addLayout(theme::padded(trash_stop_btn_, QMargins(0, 0, 0, 10), Qt::AlignHCenter));
    column->addStretch(1);
}

// The count is left alone here; _forget_account resets it.
void TrashScreen::_clear_at_logout() {
    trash_status_->clear();
}

// Back to the dash, so the number of one account is not read as that of the next.
void TrashScreen::_forget_account() {
    trash_count_lbl_->setText(QStringLiteral("-"));
}

OperationWidgets TrashScreen::widgets(ScreenHost& host) {
    TrashScreen* screen = screen_of<TrashScreen>(host);
    return {screen->trash_status_, screen->trash_progress_};
}

void TrashScreen::_trash_refresh_count() {
    OperationPlan plan;
    // The count sets a lock wait of its own, apart from the plan's default.
    plan.lock_wait = COUNT_LOCK_WAIT;
    // The count never shows an error: "?" stands for a count that could not be had.
    plan.show_line = [](ScreenHost& a, const QString&) {
        if (TrashScreen* screen = screen_of<TrashScreen>(a)) {
            screen->trash_count_lbl_->setText(QStringLiteral("?"));
        }
    };
    // The plan names no widgets and no stop group, so the count leaves the status line and the bar
    // alone and does not answer to the Stop button.
    run_operation(host_, std::move(plan), [](Operation& operation) {
        // The text is made on the worker, and only the finished string crosses to the UI thread.
        const QString text = translations::count_text(
            jobs::count_messages(operation.run(), jobs::Place::Trash));
        operation.post([text](ScreenHost& a) {
            // The screen may be gone when the count arrives; the result is then dropped.
            if (TrashScreen* screen = screen_of<TrashScreen>(a)) {
                screen->trash_count_lbl_->setText(text);
            }
        });
    });
}

void TrashScreen::_empty_trash() {
    // Asked before any work is started, so a no leaves the trash, the line and the bar untouched.
    if (!host_.ask_question(host_._t(u"trash_confirm"))) return;
    run_operation(host_, stoppable(&TrashScreen::widgets, KEY), [](Operation& operation) {
        // The callback reports the deletions while they run; the outcome holds the totals for the
        // closing line.
        const jobs::Outcome outcome =
            jobs::empty_trash(operation.run(), operation.deleted_callback());
        // Comes before the two posts below, so the result is handed over ahead of the new count
        // and statistics.
        operation.finish_change(outcome.report, outcome.change, outcome.bytes);
        // Both start their own workers from the UI thread, which wait until this one is done.
        operation.post([](ScreenHost& a) { screen_of<TrashScreen>(a)->_trash_refresh_count(); });
        // Emptying changes the numbers shown outside this screen too, so the host reads its
        // statistics again.
        operation.post([](ScreenHost& a) { a._refresh_stats(); });
    });
}
