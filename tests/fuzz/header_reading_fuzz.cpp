// Arbitrary header blocks through the reading of a FETCH answer: unfolding, RFC 2047 words and
// the Date parser. Any outcome but bounded texts (a crash, a hang, a sanitizer report, a text
// that grows past what its input can give) is a bug.
#include <cstdint>

#include "mail/fetch_reader.h"
#include "mail/message_date.h"

namespace {

// No field can be longer than the block; decoding turns each byte of an encoded word into at
// most a few UTF-16 units, whatever its charset.
qsizetype bound(qsizetype bytes) {
    return 8 * bytes + 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ReplyPart part{"1 FETCH (UID 7 RFC822.SIZE 5 BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {" +
                             QByteArray::number(block.size()) + '}',
                         block};
    const std::optional<imap_service::MessageSummary> summary = imap_service::read_fetch_part(part);
    if (!summary || summary->uid != "7" || summary->address.size() > block.size()) __builtin_trap();
    if (summary->date.size() > block.size() || summary->subject.size() > bound(block.size()) ||
        summary->from.size() > bound(block.size())) {
        __builtin_trap();
    }
    const QString shown = imap_service::date_text(summary->moment, summary->date);
    if (shown.size() > std::max<qsizetype>(16, summary->date.size())) __builtin_trap();
    // The whole block as one value, as a Date or a header value could be after unfolding.
    const QString value = QString::fromUtf8(block);
    if (imap_service::_decode_header_value(value).size() > bound(block.size())) __builtin_trap();
    const QDateTime moment = imap_service::parse_date(value);
    if (imap_service::date_text(moment, value).size() > std::max<qsizetype>(16, value.size())) {
        __builtin_trap();
    }
    return 0;
}
