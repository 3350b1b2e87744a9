#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "account/unsubscribe_record.h"
#include "mail/imap_service.h"

class ScreenHost;

// The sender ranking's unsubscribe column and the record it reads, apart from the tab's own
// layout.

// unsubscribes.json beside the settings file of host; empty when it keeps no settings.
QString unsubscribe_record_file(const ScreenHost& host);

// The marks of a ranking for the account signed in, read from the record on a worker: the file
// is read there, never on the UI thread.
struct UnsubscribeMarks {
    using List = QList<std::optional<unsubscribe_record::Mark>>;
    QString record_file;
    QString account;
    List operator()(const QList<imap_service::SenderCount>& ranking) const;
};

// The column's text for one ranked sender: the mark when the user left it, else its offer.
QString unsubscribe_cell(const ScreenHost& host, const imap_service::SenderCount& sender,
                         const std::optional<unsubscribe_record::Mark>& mark);
