/*
 * Turns one LIST answer into labels: entries are filtered by attribute, then by name, and those
 * left keep the server's order, one per folder reference.
 */
#include <QSet>

#include "mail/imap_service.h"
#include "mail/mailbox_name.h"

namespace imap_service {

namespace {

// The attributes that make a LIST entry no label: the special uses of RFC 6154 and Gmail's
// own, and the folders that cannot be opened.
const QList<QByteArray> NOT_A_LABEL = {"\\NOSELECT", "\\NONEXISTENT", "\\ALL",     "\\TRASH",
                                       "\\JUNK",     "\\SENT",        "\\DRAFTS",  "\\FLAGGED",
                                       "\\ARCHIVE",  "\\IMPORTANT"};

// Reads the attributes between the first "(" and the first ")"; an entry without that pair is no
// label. One excluded attribute is enough, in any case: (\HasNoChildren \Sent) fails,
// (\HasNoChildren) passes.
bool is_label(const UntaggedReply& entry) {
    const QByteArray& text = entry.first().text;
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.indexOf(')');
    if (open < 0 || close < open) return false;
    for (const QByteArray& word : _list_words(QByteArrayView(text).sliced(open + 1, close - open - 1))) {
        if (NOT_A_LABEL.contains(word.toUpper())) return false;
    }
    return true;
}

}  // namespace

QList<Label> list_labels(Session& mail) {
    const Reply listing = mail.command(ImapCommand("LIST").raw(R"("" *)"));
    // A refused listing throws, so it can't pass for an account without labels.
    if (!listing.ok()) throw MailError(QString::fromUtf8(listing.text).trimmed());
    QList<Label> labels;
    QSet<QString> seen;
    for (const UntaggedReply& entry : listing.untagged) {
        if (!is_kind(entry, "LIST") || !is_label(entry)) continue;
        const std::optional<MailboxName> name = MailboxName::from_list(entry);
        // INBOX carries no attribute that is_label excludes, so it is dropped by name; IMAP lets a
        // server spell it in any case.
        if (!name || name->raw().compare("INBOX", Qt::CaseInsensitive) == 0) continue;
        Label label{_imap_utf7_decode(QString::fromUtf8(name->raw())), name->reference()};
        if (seen.contains(label.folder_ref)) continue;
        seen.insert(label.folder_ref);
        labels.append(std::move(label));
    }
    return labels;
}

}  // namespace imap_service
