#pragma once

#include <functional>
#include <optional>

#include "app/operations/operation_ticket.h"
#include "app/operations/stop_control.h"
#include "app/result_table.h"

// Where the rows a list shows came from, as the list's screen knows it now: folder,
// UIDVALIDITY, account and page (rows and uids left empty).
using ListOrigin = std::function<ConfirmedRows()>;

// The selected rows of table with their origin, read when the button is pressed and before any
// question. Nothing when no row is selected (a warning says so), when the user says No, or when
// the list changed while the question was open (another page, folder, account or a rebuilt
// screen): then role's status line asks to select again, and nothing is done.
// ask, when given, is the screen's own question about the n rows taken (true for Yes), asked
// after the table's own (use MarkRead asks none) and within the same check.
std::optional<ConfirmedRows> confirm_selection(ScreenHost& host, ResultTable& table,
                                               ResultTable::SelectedUse use, OperationRole role,
                                               const ListOrigin& origin,
                                               const std::function<bool(qsizetype n)>& ask = {});

// The rows of confirmed whose messages are among done.
std::vector<ResultTable::RowId> rows_of_done(const ConfirmedRows& confirmed,
                                             const imap_service::UidList& done);
