/*
 * Checks how a Gmail-style search query is turned into IMAP SEARCH criteria, and how an address is
 * matched to a domain. outcome() runs a query through translate with a fixed date and flattens the
 * result, criteria or refusal, into one byte string, so a single table can hold both kinds.
 * Further tests bound the nesting and check when the criteria ask for UTF-8. All of it works on
 * text in memory, with no server.
 */
#include <gtest/gtest.h>

#include "mail/gmail_query.h"
#include "mail/imap_service.h"

namespace {

using gmail_query::Refusal;

// Relative dates count back from this day, fixed so that results do not change with the clock:
// newer_than:10d gives 21 March and older_than:2m gives 31 January.
const QDate kToday(2024, 3, 31);

// What a query becomes: the criteria as the wire carries them, or the refusal as
// "refused <reason> <what>".
QByteArray outcome(const QString& query) {
    const gmail_query::Translation t = gmail_query::translate(query, kToday);
    if (const auto* criteria = std::get_if<gmail_query::Criteria>(&t)) return criteria->text();
    const Refusal& r = std::get<Refusal>(t);
    // Indexed by the value of the refusal's reason, so the order here must match that enumeration,
    // and a new reason needs an entry.
    static const char* const reasons[] = {"operator", "value", "syntax", "empty"};
    // Syntax and empty refusals name nothing, and then no trailing blank is added.
    return QByteArray("refused ") + reasons[r.reason] + (r.what.isEmpty() ? "" : " ") +
           r.what.toUtf8();
}

TEST(GmailQuery, TranslationTable) {
    // Size units are multiples of 1024: 5M is 5 * 1024 * 1024 = 5242880. A number without a unit
    // counts bytes, and size: means the same as larger:.
    struct Case {
        // An unknown prefix such as re: is searched for as plain text, while a known operator that
        // IMAP cannot express is refused by name, even inside a group.
        const char* query;
        // IMAP's OR is a prefix that takes exactly two keys, so three alternatives nest as OR a OR
        // b c, and a group of several keys needs parentheses under OR or NOT. In the query, OR
        // binds tighter than a blank: in x from:a OR from:b, x stays a condition of its own. A
        // literal's count is in bytes: Łukasz has 6 letters, but Ł takes 2 bytes, hence {7}.
        QByteArray criteria;
    } cases[] = {
        // Each operator.
        {"from:shop.example", "FROM \"shop.example\""},
        {"From:Ann", "FROM \"Ann\""},
        {"to:me@x.org cc:boss bcc:hidden", "TO \"me@x.org\" CC \"boss\" BCC \"hidden\""},
        {"subject:\"weekly digest\"", "SUBJECT \"weekly digest\""},
        {"invoice", "TEXT \"invoice\""},
        {"\"order shipped\"", "TEXT \"order shipped\""},
        {"+exact", "TEXT \"exact\""},
        {"is:unread", "UNSEEN"},
        {"is:read", "SEEN"},
        {"is:starred", "FLAGGED"},
        {"larger:5M", "LARGER 5242880"},
        {"larger:10k", "LARGER 10240"},
        {"smaller:1MB", "SMALLER 1048576"},
        {"size:1000", "LARGER 1000"},
        {"before:2024/01/15", "BEFORE 15-Jan-2024"},
        {"after:2023-12-01", "SINCE 01-Dec-2023"},
        {"older:12/25/2022", "BEFORE 25-Dec-2022"},
        {"newer:2024/2/9", "SINCE 09-Feb-2024"},
        {"older_than:1y", "BEFORE 31-Mar-2023"},
        {"older_than:2m", "BEFORE 31-Jan-2024"},
        {"newer_than:10d", "SINCE 21-Mar-2024"},
        // Combinations.
        {"from:shop is:unread larger:1M", "FROM \"shop\" UNSEEN LARGER 1048576"},
        {"-is:read", "NOT SEEN"},
        {"-from:boss -subject:hi", "NOT FROM \"boss\" NOT SUBJECT \"hi\""},
        {"from:a OR from:b", "OR FROM \"a\" FROM \"b\""},
        {"from:a OR from:b OR from:c", "OR FROM \"a\" OR FROM \"b\" FROM \"c\""},
        {"x from:a OR from:b", "TEXT \"x\" OR FROM \"a\" FROM \"b\""},
        {"{from:a from:b subject:c}", "OR FROM \"a\" OR FROM \"b\" SUBJECT \"c\""},
        {"-{from:a from:b}", "NOT OR FROM \"a\" FROM \"b\""},
        {"(from:a is:unread) OR larger:2M", "OR (FROM \"a\" UNSEEN) LARGER 2097152"},
        {"-(from:a subject:b)", "NOT (FROM \"a\" SUBJECT \"b\")"},
        {"((from:a))", "FROM \"a\""},
        {"{(from:a is:read) to:b}", "OR (FROM \"a\" SEEN) TO \"b\""},
        {"from:a AND to:b", "FROM \"a\" TO \"b\""},
        // Texts are quoted as typed; what quoting cannot carry goes as a literal.
        {"subject:\"say \\\"", "SUBJECT \"say \\\\\""},
        {"a\\b", "TEXT \"a\\\\b\""},
        {"from:Łukasz", "FROM {7}\r\nŁukasz"},
        {"re:hello", "TEXT \"re:hello\""},
        {"-", "TEXT \"-\""},
        // Refusals: operators with no standard equivalent, named; values that cannot be read.
        {"category:promotions", "refused operator category:"},
        {"from:a label:work", "refused operator label:"},
        {"has:attachment", "refused operator has:"},
        {"in:inbox", "refused operator in:"},
        {"is:important", "refused operator is:important"},
        {"-{category:social from:a}", "refused operator category:"},
        {"larger:5X", "refused value larger:5X"},
        {"larger:99999999999", "refused value larger:99999999999"},
        {"before:2024/02/30", "refused value before:2024/02/30"},
        {"older_than:3w", "refused value older_than:3w"},
        {"from:", "refused value from:"},
        {"subject:(a b)", "refused value subject:"},
        // Unreadable forms.
        {"(from:a", "refused syntax"},
        {"from:a)", "refused syntax"},
        {"{from:a", "refused syntax"},
        {"()", "refused syntax"},
        {"{}", "refused syntax"},
        {"OR from:a", "refused syntax"},
        {"from:a OR", "refused syntax"},
        {"\"unclosed", "refused syntax"},
        {"from:\"a\tb\"", "refused syntax"},
        {"", "refused empty"},
        {"   ", "refused empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(QString::fromUtf8(c.query)), c.criteria) << c.query;
    }
}

// Nesting is bounded, so a hostile query cannot exhaust the stack; a long flat chain is fine.
TEST(GmailQuery, DepthIsBoundedAndChainsStayFlat) {
    // Exactly MAX_DEPTH parentheses still pass, and the redundant ones vanish from the criteria.
    EXPECT_EQ(outcome(QString(gmail_query::MAX_DEPTH, u'(') + u'a' +
                      QString(gmail_query::MAX_DEPTH, u')')),
              "TEXT \"a\"");
    EXPECT_EQ(outcome(QString(100000, u'(') + u'a'), "refused syntax");
    // Repeated minus signs nest as well, so a long run of them must be refused too.
    EXPECT_EQ(outcome(QString(100000, u'-') + u'a'), "refused syntax");
    QString chain = QStringLiteral("a");
    // The 20001 terms come out as ORs nested to the right, yet must not count against the depth; a
    // refusal would not start with OR.
    for (int i = 0; i < 20000; ++i) chain += QStringLiteral(" OR a");
    EXPECT_TRUE(outcome(chain).startsWith("OR TEXT \"a\" OR"));
}

// A CHARSET is named only when some text is not ASCII.
TEST(GmailQuery, Utf8IsNamedOnlyForNonAsciiText) {
    const auto needs = [](const char* query) {
        // std::get throws when the query is refused, so only queries that translate can be used
        // here.
        return std::get<gmail_query::Criteria>(gmail_query::translate(QString::fromUtf8(query), kToday))
            .needs_utf8();
    };
    EXPECT_FALSE(needs("from:ann is:unread"));
    EXPECT_TRUE(needs("subject:Zażółć"));
}

// Whether an address belongs to a domain: only its own domain part, ASCII case ignored.
TEST(DomainOf, AddressesBelongOnlyToTheirOwnDomain) {
    // A leading @ in the domain is optional. A subdomain does not count, so a.shop.example is not
    // in shop.example, and an empty domain or a bare @ matches nothing rather than everything.
    struct Case {
        const char* address;
        const char* domain;
        bool in;
    } cases[] = {
        {"news@shop.example", "shop.example", true},
        {"News@SHOP.Example", "@shop.example", true},
        {"news@myshop.example", "shop.example", false},
        {"news@a.shop.example", "shop.example", false},
        {"news@shop.example.org", "shop.example", false},
        {"shop.example@other.org", "shop.example", false},
        {"", "shop.example", false},
        {"news@shop.example", "", false},
        {"news@shop.example", "@", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imap_service::_in_domain(QString::fromUtf8(c.address), QString::fromUtf8(c.domain)),
                  c.in)
            << c.address << " in " << c.domain;
    }
}

}  // namespace
