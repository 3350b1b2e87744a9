#pragma once

#include <QSet>
#include <QStringView>
#include <optional>

#include "mail/imap_service.h"

// The one reader of header FETCH answers, for the lists and the sender ranking alike.
namespace imap_service {

// The values of the From, Subject, Date, Message-ID and mailing-list fields of a header block,
// unfolded (a line break before white space is removed) and trimmed, not yet decoded; the last
// of a repeated field wins.
struct HeaderFields {
    QString from;
    QString subject;
    QString date;
    QString message_id;
    QString list_unsubscribe;
    QString list_unsubscribe_post;
    QString list_id;
};
HeaderFields read_header_fields(QStringView block);

// The message of one part of a FETCH answer that carries the header block as a literal: UID and
// size from the text before the literal, the fields from the literal. Nothing for a part without
// a UID or whose text before the literal is not UTF-8.
std::optional<MessageSummary> read_fetch_part(const ReplyPart& part);

// Appends the messages of one untagged reply in the order its parts arrived; replies that are
// not FETCH answers (EXISTS, EXPUNGE, OK) add nothing.
void read_fetch_answer(const UntaggedReply& reply, SummaryList& summaries);

// Appends the messages of answers whose UID is one of wanted, in arrival order, and takes each
// such UID out of wanted: a UID nobody asked for, or one that came already, adds nothing, so the
// rows kept never outnumber the UIDs asked for however much a server sends. What is left in
// wanted did not come.
void read_asked_answers(const QList<UntaggedReply>& answers, QSet<quint64>& wanted,
                        SummaryList& summaries);

// Fetches items (a BODY.PEEK of header fields, never a body) for uids in the selected folder, 100
// UIDs per UID FETCH with up to WINDOW_STEPS (imap_window.h) in flight, and reads every answer.
// A chunk answered NO keeps the messages that came with it; one answered BAD keeps none.
// missing counts the UIDs of the chunks taken in whose headers did not come. The progress
// callback gets (done, uids) after each chunk; a broken session throws.
struct FetchedHeaders {
    SummaryList summaries;
    qsizetype missing = 0;
};
FetchedHeaders fetch_headers(Session& mail, const UidList& uids, QByteArrayView items,
                             const ProgressCallback& progress_callback = {},
                             const CancelCheck& cancel_check = {});

}  // namespace imap_service
