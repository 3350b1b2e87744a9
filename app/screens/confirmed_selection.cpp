/*
 * Takes a table's selected rows for an action and makes sure that their list is still the one
 * shown once the user has answered. confirm_selection reads the origin before the questions and
 * again after them, and gives nothing when the two differ. rows_of_done later turns finished UIDs
 * back into table rows.
 */
#include "app/screens/confirmed_selection.h"

#include <QLabel>
#include <QPointer>
#include <QSet>

namespace {

bool same_list(const ConfirmedRows& a, const ConfirmedRows& b) {
    return a.folder == b.folder && a.uidvalidity == b.uidvalidity && a.account == b.account &&
           a.page == b.page;
}

}  // namespace

std::optional<ConfirmedRows> confirm_selection(ScreenHost& host, ResultTable& table,
                                               ResultTable::SelectedUse use, OperationRole role,
                                               const ListOrigin& origin,
                                               const std::function<bool(qsizetype n)>& ask) {
    // Becomes null if the table is destroyed while a question is open.
    const QPointer<ResultTable> shown(&table);
    ConfirmedRows confirmed;
    const std::optional<ResultTable::Selected> selected =
        table.take_selected(host, use, [&] { confirmed = origin(); });
    if (!selected) return std::nullopt;
    if (ask && !ask(selected->uids.size())) return std::nullopt;
    // The table is tested first, so origin is not called again once the table is gone.
    if (!shown || !same_list(confirmed, origin())) {
        if (QLabel* status = role(host).status) status->setText(host._t(u"op_select_again"));
        return std::nullopt;
    }
    confirmed.rows = selected->rows;
    confirmed.uids.reserve(selected->uids.size());
    for (const QString& uid : selected->uids) confirmed.uids.append(uid.toLatin1());
    return confirmed;
}

std::vector<ResultTable::RowId> rows_of_done(const ConfirmedRows& confirmed,
                                             const imap_service::UidList& done) {
    // A set keeps the lookup for each row cheap when many messages are done.
    const QSet<QByteArray> gone(done.begin(), done.end());
    std::vector<ResultTable::RowId> rows;
    // Rows and UIDs were taken together, one UID for each row.
    for (std::size_t i = 0; i < confirmed.rows.size() && qsizetype(i) < confirmed.uids.size();
         ++i) {
        if (gone.contains(confirmed.uids[qsizetype(i)])) rows.push_back(confirmed.rows[i]);
    }
    return rows;
}
