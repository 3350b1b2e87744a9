// Arbitrary searches: the translation must end with criteria or a refusal for any text, never
// crash, hang or nest without bound, and what it gives must be sendable.
#include <cstdint>
#include <variant>

#include "mail/gmail_query.h"
#include "mail/mail_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString query =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const gmail_query::Translation t = gmail_query::translate(query, QDate(2024, 3, 31));
    const auto* criteria = std::get_if<gmail_query::Criteria>(&t);
    if (!criteria) return 0;
    if (criteria->tokens.isEmpty()) __builtin_trap();
    // Parentheses pair up, and never enclose nothing.
    int open = 0;
    gmail_query::Token::Kind last = gmail_query::Token::Keys;
    for (const gmail_query::Token& token : criteria->tokens) {
        if (token.kind == gmail_query::Token::Open) ++open;
        if (token.kind == gmail_query::Token::Close) {
            if (--open < 0 || last == gmail_query::Token::Open) __builtin_trap();
        }
        last = token.kind;
    }
    if (open != 0) __builtin_trap();
    // A command can carry every translation: no line break or NUL gets through.
    try {
        ImapCommand command("UID SEARCH");
        criteria->append_to(command);
        command.wire_pieces("A1");
    } catch (const MailError&) {
        __builtin_trap();
    }
    return 0;
}
