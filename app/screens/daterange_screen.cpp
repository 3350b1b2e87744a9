/*
 * Builds the form for cleaning a folder by date range and starts the operation behind its delete
 * button. _date_delete checks the typed dates, asks for confirmation, and copies the form's values
 * into a DateRangeCleaning. run_operation gets a job holding that copy, which first finds the
 * messages and then cleans them. Progress and status go through the operation, and widgets finds
 * the labels by asking the host for the screen it has now.
 */
#include "app/screens/daterange_screen.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

#include "app/operations/runner.h"
#include "app/screen_host.h"
#include "app/theme.h"
#include "jobs/cleanings.h"

namespace {

// The menu shows these keys untranslated in every language, and the question names them.
constexpr QStringView FOLDER_KEYS[] = {u"all_mail", u"inbox", u"spam", u"trash"};

struct ReadFilter {
    QStringView text_key;
    QStringView name;
    jobs::ReadState read;
};

// An entry's position is also its radio's id in date_read_var_, and _date_delete indexes this
// array with the checked id. Reordering the entries is fine as long as both keep using the same
// array, but the first one is the choice at start.
constexpr ReadFilter READ_FILTERS[] = {
    {u"filter_all", u"date_filter_all", jobs::ReadState::Any},
    {u"filter_unread", u"date_filter_unread", jobs::ReadState::Unread},
    {u"filter_read", u"date_filter_read", jobs::ReadState::Read},
};

QLineEdit* make_date_entry(ScreenHost& host, const QString& name, QStringView placeholder_key,
                           QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setPlaceholderText(host._t(placeholder_key));
    entry->setFixedSize(130, 36);
    return entry;
}

}  // namespace

DaterangeScreen::DaterangeScreen(ScreenHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    QVBoxLayout* column =
        theme::make_screen_column(this, host._t(u"date_title"), QMargins(30, 25, 30, 10));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("date_card"));
    theme::set_role(card, "card");
    auto* form = new QGridLayout(card);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    // The two columns that hold the date entries share the spare width equally, while the caption
    // columns keep to their content.
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    const auto caption = [&](QStringView key, QWidget* field) {
        return theme::caption_for(theme::make_label(host._t(key), 13, false, card), field);
    };

    date_since_ = make_date_entry(host, QStringLiteral("date_since"), u"date_since_ph", card);
    date_before_ = make_date_entry(host, QStringLiteral("date_before"), u"date_before_ph", card);
    form->addLayout(
        theme::padded(caption(u"date_since", date_since_), QMargins(20, 14, 8, 14), Qt::AlignLeft),
        0, 0);
    form->addLayout(theme::padded(date_since_, QMargins(0, 14, 20, 14), Qt::AlignLeft), 0, 1);
    form->addLayout(theme::padded(caption(u"date_before", date_before_), QMargins(10, 14, 8, 14),
                                  Qt::AlignLeft),
                    0, 2);
    form->addLayout(theme::padded(date_before_, QMargins(0, 14, 20, 14), Qt::AlignLeft), 0, 3);

    date_folder_var_ = new QComboBox(card);
    date_folder_var_->setObjectName(QStringLiteral("date_folder_var"));
    date_folder_var_->setFixedWidth(160);
    // The item's text is the folder key itself, and _date_delete reads it back with currentText. A
    // translated text here would no longer match the comparison with "trash" or the names given to
    // place_named.
    for (QStringView key : FOLDER_KEYS) date_folder_var_->addItem(key.toString());
    auto* filters = new QFrame(card);
    auto* filter_row = new QHBoxLayout(filters);
    filter_row->setContentsMargins(0, 0, 0, 0);
    filter_row->setSpacing(0);
    date_read_var_ = new QButtonGroup(this);
    date_read_var_->setObjectName(QStringLiteral("date_read_var"));
    for (int i = 0; i < std::ssize(READ_FILTERS); ++i) {
        auto* radio =
            new QRadioButton(theme::button_text(host._t(READ_FILTERS[i].text_key)), filters);
        radio->setObjectName(READ_FILTERS[i].name.toString());
        date_read_var_->addButton(radio, i);
        filter_row->addLayout(theme::padded(radio, QMargins(6, 0, 6, 0)));
    }
    // One radio has to be checked from the start. With none checked, checkedId gives -1, which is
    // no index into READ_FILTERS. The group is exclusive by default, so a click moves the check
    // but does not remove it.
    date_read_var_->button(0)->setChecked(true);
    form->addLayout(theme::padded(caption(u"date_folder", date_folder_var_), QMargins(20, 0, 8, 10),
                                  Qt::AlignLeft),
                    1, 0);
    form->addLayout(theme::padded(date_folder_var_, QMargins(0, 0, 20, 10), Qt::AlignLeft), 1, 1);
    // The read filter has a row of its own: beside the folder menu its radios were cut in the
    // longer languages.
    form->addLayout(theme::padded(caption(u"date_read_filter", filters), QMargins(20, 0, 8, 10),
                                  Qt::AlignLeft),
                    2, 0);
    // Spans columns 1 to 3, so the radios get the width that the second date's caption and entry
    // take in the first row.
    form->addLayout(theme::padded(filters, QMargins(0, 0, 20, 10), Qt::AlignLeft), 2, 1, 1, 3);

    QLabel* hint = theme::make_label(host._t(u"date_hint"), 11, false, card);
    theme::set_text_color(hint, theme::GRAY60);
    form->addLayout(theme::padded(hint, QMargins(20, 0, 20, 12), Qt::AlignLeft), 3, 0, 1, 4);
    column->addLayout(theme::padded(card, QMargins(30, 6, 30, 6)));

    date_progress_ = new QProgressBar(this);
    date_progress_->setObjectName(QStringLiteral("date_progress"));
    date_progress_->setFixedWidth(500);
    date_progress_->setTextVisible(false);
    date_progress_->setAccessibleName(host._t(u"date_title"));
    set_progress(date_progress_, 0, 1);
    column->addLayout(theme::padded(date_progress_, QMargins(30, 12, 30, 4), Qt::AlignHCenter));

    date_status_ = theme::make_label(QString(), 12, false, this);
    date_status_->setObjectName(QStringLiteral("date_status"));
    theme::set_text_color(date_status_, theme::GRAY60);
    column->addLayout(theme::padded(date_status_, QMargins(0, 4, 0, 4), Qt::AlignHCenter));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 12, 0, 12);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* delete_btn = new QPushButton(theme::button_text(host._t(u"date_delete_btn")), this);
    delete_btn->setObjectName(QStringLiteral("date_delete_btn"));
    theme::set_role(delete_btn, "danger");
    connect(delete_btn, &QPushButton::clicked, this, &DaterangeScreen::_date_delete);
    buttons->addLayout(theme::padded(delete_btn, QMargins(10, 0, 10, 0)));
    // The same KEY goes to stoppable in _date_delete, so the button and the operation name the
    // same screen.
    date_stop_btn_ = make_stop_button(host, 100, this, KEY.toString());
    date_stop_btn_->setObjectName(QStringLiteral("date_stop_btn"));
    buttons->addLayout(theme::padded(date_stop_btn_, QMargins(10, 0, 10, 0)));
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Only the status line is emptied; the typed dates, the folder and the read filter stay as they
// are.
void DaterangeScreen::_clear_at_logout() {
    date_status_->clear();
}

// Takes the host and not a screen, because a language switch replaces the screen together with its
// label and bar. A pointer kept from the start of an operation could then point to widgets that no
// longer exist.
OperationWidgets DaterangeScreen::widgets(ScreenHost& host) {
    DaterangeScreen* screen = screen_of<DaterangeScreen>(host);
    return {screen->date_status_, screen->date_progress_};
}

void DaterangeScreen::_date_delete() {
    const QString since = date_since_->text().trimmed();
    const QString before = date_before_->text().trimmed();
    // Only two empty fields are refused. One date alone is enough and leaves the range open at its
    // other end.
    if (since.isEmpty() && before.isEmpty()) {
        host_.show_warning(host_._t(u"date_warn"));
        return;
    }
    for (const QString& date : {since, before}) {
        // An empty field is passed over because it stands for an open end. The first date that
        // fails ends the check, so with two bad dates the warning names only the since date.
        if (!date.isEmpty() && !imap_service::is_typed_date(date)) {
            host_.show_warning(host_._t(u"date_invalid", {{u"d", date}}));
            return;
        }
    }
    const QString folder_key = date_folder_var_->currentText();
    // This text is used only in the question, with "..." for an open end: a since date alone shows
    // as that date followed by " - ...". The job gets the two fields separately, empty ones
    // included.
    const QString range = (since.isEmpty() ? QStringLiteral("...") : since) +
                          QStringLiteral(" - ") +
                          (before.isEmpty() ? QStringLiteral("...") : before);
    // Moving the trash's messages to the trash would copy them into itself and then delete the
    // originals: there the delete is for good, and the question says so.
    const bool permanent = folder_key == u"trash";
    const QString question = permanent
                                 ? host_._t(u"date_permanent_confirm", {{u"d", range}})
                                 : host_._t(u"date_confirm", {{u"d", range}, {u"f", folder_key}});
    // Nothing has been started or changed up to here, so a No needs no undoing.
    if (!host_.ask_question(question)) return;
    jobs::DateRangeCleaning what;
    what.place = jobs::place_named(folder_key).value_or(jobs::Place::AllMail);
    what.since = since;
    what.before = before;
    what.read = READ_FILTERS[date_read_var_->checkedId()].read;
    // The job captures a copy of what and nothing of the screen. Edits to the form while it runs
    // do not reach it, and it does not depend on this screen still existing.
    run_operation(host_, stoppable(&DaterangeScreen::widgets, KEY), [what](Operation& operation) {
        const jobs::Found found =
            jobs::find_date_range(operation.run(), what, operation.found_callback());
        if (found.search.uids.isEmpty()) {
            // Passed as a function and not as a finished text, so the key is looked up in the
            // host's language when the function is called. Returning here also skips the cleaning
            // and the refresh of the stat cards.
            operation.show_status([](ScreenHost& a) { return a._t(u"date_not_found"); });
            return;
        }
        // Works on the messages found above and does not search again, so what is cleaned is
        // limited to that result.
        const jobs::Outcome outcome =
            jobs::clean_found(operation.run(), found, operation.deleted_callback());
        operation.finish_change(outcome.report, outcome.change, outcome.bytes);
        // Posted after clean_found has returned, so that the refresh is asked for once the
        // cleaning is over. It does not depend on what the outcome reports.
        operation.post([](ScreenHost& a) { a._refresh_stats(); });
    });
}
