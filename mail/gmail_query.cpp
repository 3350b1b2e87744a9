/*
 * Translates a search typed in Gmail's syntax into the keys of a standard IMAP SEARCH. translate
 * runs the steps in order: Reader cuts the text into Words, Parser builds a tree of Nodes from
 * them, and write_keys flattens the tree into Tokens in SEARCH's prefix notation. A search that
 * cannot be translated throws Refused from whichever step notices it, and translate turns that
 * into the Refusal it returns. The finished Criteria can be written into an ImapCommand or
 * rendered as text.
 */
#include "mail/gmail_query.h"

#include <QRegularExpression>
#include <memory>
#include <optional>
#include <vector>

namespace gmail_query {

namespace {

// Printable ASCII only: text() writes anything else, control characters included, as a literal
// instead of a quoted string.
bool is_ascii_text(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            return false;
        }
    }
    return true;
}

QByteArray quoted(QByteArrayView bytes) {
    QByteArray out = "\"";
    for (const char c : bytes) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// --- reading the words ---

struct Word {
    // Or stands for both "OR" and "|", Not for a leading "-". A leading "+" leaves no word, since
    // terms side by side must all hold anyway.
    enum Kind { Term, Not, Or, Open, Close, OpenBrace, CloseBrace } kind = Term;
    QString op{};     // lower-case operator name without its colon; empty for a plain term
    QString value{};  // the term's text, unquoted
    QString typed{};  // as typed, for a refusal that names it
};

// A refusal found while reading; thrown inside this file only.
struct Refused {
    Refusal refusal;
};

// Being noreturn, it may end a function that has to return a value, as in translated and unary.
[[noreturn]] void refuse(Refusal::Reason reason, QString what = {}) {
    throw Refused{{reason, std::move(what)}};
}

// The operators Gmail knows. Those with an equivalent in standard SEARCH are translated; the
// others are refused by name rather than searched for as text.
const QStringList TRANSLATED = {
    QStringLiteral("from"),       QStringLiteral("to"),        QStringLiteral("cc"),
    QStringLiteral("bcc"),        QStringLiteral("subject"),   QStringLiteral("is"),
    QStringLiteral("larger"),     QStringLiteral("smaller"),   QStringLiteral("size"),
    QStringLiteral("before"),     QStringLiteral("after"),     QStringLiteral("older"),
    QStringLiteral("newer"),      QStringLiteral("older_than"), QStringLiteral("newer_than"),
};
const QStringList GMAIL_ONLY = {
    QStringLiteral("category"),    QStringLiteral("label"),       QStringLiteral("has"),
    QStringLiteral("in"),          QStringLiteral("filename"),    QStringLiteral("list"),
    QStringLiteral("deliveredto"), QStringLiteral("rfc822msgid"), QStringLiteral("around"),
};

bool is_operator(const QString& name) {
    return TRANSLATED.contains(name) || GMAIL_ONLY.contains(name);
}

// The quote is among these so that from:"a b" stops after the colon and term can read the phrase
// as the value.
bool breaks_word(QChar c) {
    return c.isSpace() || c == u'(' || c == u')' || c == u'{' || c == u'}' || c == u'"';
}

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    std::vector<Word> words() {
        std::vector<Word> out;
        while (skip_blanks()) {
            const QChar c = text_[at_];
            if (c == u'(' || c == u')' || c == u'{' || c == u'}') {
                ++at_;
                out.push_back({c == u'(' ? Word::Open
                               : c == u')' ? Word::Close
                               : c == u'{' ? Word::OpenBrace
                                           : Word::CloseBrace});
                continue;
            }
            // A sign stands right before its term; alone it is a word of its own.
            if ((c == u'-' || c == u'+') && at_ + 1 < text_.size() && !text_[at_ + 1].isSpace()) {
                // Steps over the sign alone; the next round reads what it applies to. That way
                // "-(a b)" negates the whole group and "--a" gives two Not words.
                ++at_;
                if (c == u'-') out.push_back({Word::Not});
                continue;
            }
            if (c == u'"') {
                const QString phrase = quoted_text();
                // op stays empty, so a quoted "from:x" or "OR" is plain text and not an operator.
                out.push_back({Word::Term, {}, phrase, u'"' + phrase + u'"'});
                continue;
            }
            Word word = term();
            // Terms side by side must all hold anyway: Gmail's AND between them adds nothing.
            if (word.op.isEmpty() && word.typed == u"AND") continue;
            out.push_back(std::move(word));
        }
        return out;
    }

private:
    // False at the end.
    bool skip_blanks() {
        while (at_ < text_.size() && text_[at_].isSpace()) ++at_;
        // Tabs and line breaks count as blanks and were skipped above; what is left below 0x20 is
        // another control character.
        if (at_ < text_.size() && text_[at_].unicode() < 0x20) refuse(Refusal::Syntax);
        return at_ < text_.size();
    }

    QString quoted_text() {
        // A phrase runs to the next quote, with no escape for a quote inside it. An unclosed
        // phrase is refused, as is one holding a control character, here including tabs and line
        // breaks.
        const qsizetype close = text_.indexOf(u'"', at_ + 1);
        if (close < 0) refuse(Refusal::Syntax);
        const QString phrase = text_.sliced(at_ + 1, close - at_ - 1).toString();
        for (const QChar c : phrase) {
            if (c.unicode() < 0x20) refuse(Refusal::Syntax);
        }
        at_ = close + 1;
        return phrase;
    }

    // Called with at_ on a character that does not break a word, so the word read is never empty
    // and words() always moves on.
    Word term() {
        const qsizetype start = at_;
        while (at_ < text_.size() && !breaks_word(text_[at_])) {
            if (text_[at_].unicode() < 0x20) refuse(Refusal::Syntax);
            ++at_;
        }
        const QString word = text_.sliced(start, at_ - start).toString();
        // Only capitals make the operator; "or" in small letters is searched as text.
        if (word == u"OR" || word == u"|") return {Word::Or};
        const qsizetype colon = word.indexOf(u':');
        // A colon in first place leaves the name empty, which is no operator, so ":x" stays a
        // plain term.
        const QString name = colon > 0 ? word.left(colon).toLower() : QString();
        if (!is_operator(name)) return {Word::Term, {}, word, word};
        QString value = word.mid(colon + 1);
        // The value comes from the quotes only if they follow the colon directly: from:"a b" is
        // one word, but from:a"b" is from:a and then the phrase b.
        if (value.isEmpty() && at_ < text_.size() && text_[at_] == u'"') {
            value = quoted_text();
            return {Word::Term, name, value, name + QStringLiteral(":\"") + value + u'"'};
        }
        // Gmail's from:(a b) and the like: a group of values is not read here.
        if (value.isEmpty()) refuse(Refusal::Value, word);
        return {Word::Term, name, value, word};
    }

    QStringView text_;
    qsizetype at_ = 0;
};

// --- the tree of the search ---

struct Node {
    // A Leaf has keys and no children, a Not has exactly one child, and All and Any have at least
    // one. write_keys calls front() and back() without checking and depends on this.
    enum Kind { Leaf, All, Any, Not } kind = Leaf;
    QList<Token> keys;  // a leaf's search key
    std::vector<std::unique_ptr<Node>> children;
};
using NodePtr = std::unique_ptr<Node>;

NodePtr node(Node::Kind kind) {
    auto made = std::make_unique<Node>();
    made->kind = kind;
    return made;
}

// IMAP dates use these English names in any locale, so they are not taken from the locale's own
// date format.
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 03-May-2024 for 3 May 2024. The date must be valid, as month() is 0 for an invalid one and
// would index before the table; date_of and age_of return only valid dates.
QByteArray imap_date(QDate date) {
    return QByteArray::number(date.day()).rightJustified(2, '0') + '-' + MONTHS[date.month() - 1] +
           '-' + QByteArray::number(date.year()).rightJustified(4, '0');
}

// Gmail's dates: 2024/05/31, 2024-05-31 or 5/31/2024.
std::optional<QDate> date_of(const QString& value) {
    static const QRegularExpression ymd(QStringLiteral(R"(^(\d{4})[/-](\d{1,2})[/-](\d{1,2})$)"));
    static const QRegularExpression mdy(QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)"));
    if (const QRegularExpressionMatch m = ymd.match(value); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (date.isValid() && date.year() > 0) return date;
    }
    // Here the month comes first, so 31/5/2024 asks for month 31, is no valid date and gives
    // nothing.
    if (const QRegularExpressionMatch m = mdy.match(value); m.hasMatch()) {
        const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        if (date.isValid() && date.year() > 0) return date;
    }
    return std::nullopt;
}

// A size in bytes: digits, then K or M (KB, MB) for 1024 or 1024 * 1024. IMAP counts sizes
// in 32 bits.
std::optional<quint32> size_of(const QString& value) {
    static const QRegularExpression size(QStringLiteral(R"(^(\d{1,10})(k|kb|m|mb)?$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = size.match(value);
    if (!m.hasMatch()) return std::nullopt;
    // Ten digits times 1024 * 1024 still fit in 64 bits, so the limit below is tested on the true
    // product: 4095m passes, while 4096m is 4294967296, one too many.
    quint64 bytes = m.captured(1).toULongLong();
    const QString unit = m.captured(2).toLower();
    if (unit.startsWith(u'k')) bytes *= 1024;
    if (unit.startsWith(u'm')) bytes *= 1024 * 1024;
    if (bytes > 0xffffffffULL) return std::nullopt;
    return static_cast<quint32>(bytes);
}

// older_than:2y and the like: the day that many days, months or years before today.
std::optional<QDate> age_of(const QString& value, QDate today) {
    static const QRegularExpression age(QStringLiteral(R"(^(\d{1,5})([dmy])$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = age.match(value);
    if (!m.hasMatch()) return std::nullopt;
    const int n = m.captured(1).toInt();
    const QChar unit = m.captured(2).toLower().front();
    // Months and years are calendar steps, and a day the target month lacks becomes its last one:
    // 1m before 31 March 2024 is 29 February 2024.
    const QDate day = unit == u'd'   ? today.addDays(-n)
                      : unit == u'm' ? today.addMonths(-n)
                                     : today.addYears(-n);
    // A large count such as 3000y leads to before year 1, which the four-digit IMAP date cannot
    // express.
    if (!day.isValid() || day.year() < 1) return std::nullopt;
    return day;
}

NodePtr leaf(QList<Token> keys) {
    NodePtr made = node(Node::Leaf);
    made->keys = std::move(keys);
    return made;
}

// The user's text goes into a Text token of its own, never into a Keys token, because append_to
// sends Keys raw. Sizes and dates do become Keys, but only after being parsed and written out
// anew.
NodePtr keyed(const char* key, const QString& text) {
    return leaf({{Token::Keys, key}, {Token::Text, text.toUtf8()}});
}

NodePtr translated(const Word& word, QDate today) {
    const QString& op = word.op;
    const QString& value = word.value;
    if (op.isEmpty()) {
        // An empty pair of quotes gets here as a term without text.
        if (value.isEmpty()) refuse(Refusal::Syntax);
        return keyed("TEXT", value);
    }
    if (GMAIL_ONLY.contains(op)) refuse(Refusal::Operator, op + u':');
    if (op == u"from") return keyed("FROM", value);
    if (op == u"to") return keyed("TO", value);
    if (op == u"cc") return keyed("CC", value);
    if (op == u"bcc") return keyed("BCC", value);
    if (op == u"subject") return keyed("SUBJECT", value);
    if (op == u"is") {
        const QString state = value.toLower();
        if (state == u"unread") return leaf({{Token::Keys, "UNSEEN"}});
        if (state == u"read") return leaf({{Token::Keys, "SEEN"}});
        if (state == u"starred") return leaf({{Token::Keys, "FLAGGED"}});
        // Names the state as typed, so that the refusal can show "is:important" and not just the
        // operator.
        refuse(Refusal::Operator, QStringLiteral("is:") + value);
    }
    if (op == u"larger" || op == u"smaller" || op == u"size") {
        const std::optional<quint32> bytes = size_of(value);
        if (!bytes) refuse(Refusal::Value, word.typed);
        // A bare size: means at least that big in spirit and is sent as LARGER, just like larger:.
        return leaf({{Token::Keys, (op == u"smaller" ? "SMALLER " : "LARGER ") +
                                       QByteArray::number(*bytes)}});
    }
    // Only the date operators are left at this point. A name added to TRANSLATED needs its own
    // branch above, or it would be read as a date here.
    const bool earlier = op == u"before" || op == u"older" || op == u"older_than";
    std::optional<QDate> day =
        op.endsWith(u"_than") ? age_of(value, today) : date_of(value);
    if (!day) refuse(Refusal::Value, word.typed);
    // BEFORE leaves the named day out and SINCE includes it. With today 31 May 2024, newer_than:2d
    // becomes SINCE 29-May-2024.
    return leaf({{Token::Keys, (earlier ? "BEFORE " : "SINCE ") + imap_date(*day)}});
}

// A recursive descent over the words, in which at_ is the next word to read and moves only
// forward. OR binds tighter than standing side by side, so "a b OR c" means a and (b or c), and
// "-" binds tighter still, so "-a OR b" negates only a.
class Parser {
public:
    Parser(std::vector<Word> words, QDate today) : words_(std::move(words)), today_(today) {}

    NodePtr search() {
        NodePtr all = sequence(Word::Close, 0);
        if (at_ < words_.size()) refuse(Refusal::Syntax);  // a ")" with no "(" before it
        return all;
    }

private:
    bool at(Word::Kind kind) const { return at_ < words_.size() && words_[at_].kind == kind; }

    // Terms up to the closing word (or the end at depth 0), all of which must hold; for a
    // brace group, any of which.
    NodePtr sequence(Word::Kind close, int depth) {
        // Groups and "-" signs each add a level, so this limit and the one in unary bound the
        // recursion here and in write_keys, however long the query is.
        if (depth > MAX_DEPTH) refuse(Refusal::Syntax);
        NodePtr group = node(close == Word::CloseBrace ? Node::Any : Node::All);
        while (at_ < words_.size() && !at(close)) {
            // Stops at a closing word of the wrong kind as well. For "(a }" the check below then
            // refuses it; at depth 0 a stray "}" is left over and search refuses it.
            if (at(Word::Close) || at(Word::CloseBrace)) break;
            group->children.push_back(either(depth));
        }
        if (depth > 0) {
            if (!at(close)) refuse(Refusal::Syntax);
            ++at_;
        }
        // Refuses "()" and "{}", so a group that is returned has at least one child.
        if (group->children.empty()) refuse(Refusal::Syntax);
        return group;
    }

    // a OR b OR c is one group of three, not groups within groups: a long chain of them must
    // not nest as deep as it is long.
    NodePtr either(int depth) {
        NodePtr first = unary(depth);
        if (!at(Word::Or)) return first;
        NodePtr any = node(Node::Any);
        any->children.push_back(std::move(first));
        while (at(Word::Or)) {
            ++at_;
            any->children.push_back(unary(depth));
        }
        return any;
    }

    NodePtr unary(int depth) {
        if (depth > MAX_DEPTH) refuse(Refusal::Syntax);
        if (at_ >= words_.size()) refuse(Refusal::Syntax);
        // The reference stays valid through the recursive calls, because words_ does not change
        // while parsing; only at_ moves.
        const Word& word = words_[at_++];
        switch (word.kind) {
        case Word::Not: {
            NodePtr negated = node(Node::Not);
            negated->children.push_back(unary(depth + 1));
            return negated;
        }
        case Word::Open:
            return sequence(Word::Close, depth + 1);
        case Word::OpenBrace:
            return sequence(Word::CloseBrace, depth + 1);
        case Word::Term:
            return translated(word, today_);
        // An OR with nothing before it, a second OR in a row or a closing word where a term is
        // due.
        default:
            refuse(Refusal::Syntax);
        }
    }

    std::vector<Word> words_;
    QDate today_;
    std::size_t at_ = 0;
};

// Writes n as one search key when single is set (a group in parentheses), else as the keys
// side by side.
void write_keys(const Node& n, bool single, QList<Token>& out) {
    // SEARCH puts operators first and joins keys side by side with "and". The query a {b c} -d
    // becomes TEXT "a" OR TEXT "b" TEXT "c" NOT TEXT "d".
    switch (n.kind) {
    case Node::Leaf:
        out += n.keys;
        return;
    case Node::Not:
        out.append(Token{Token::Keys, "NOT"});
        // NOT takes a single key, so a group of several needs parentheses: without them, -(a b)
        // would negate a and still require b.
        write_keys(*n.children.front(), true, out);
        return;
    case Node::Any:
        // OR takes exactly two keys, so each child but the last gets an OR in front: a OR b OR c
        // is written OR a OR b c.
        for (std::size_t i = 0; i + 1 < n.children.size(); ++i) {
            out.append(Token{Token::Keys, "OR"});
            write_keys(*n.children[i], true, out);
        }
        write_keys(*n.children.back(), true, out);
        return;
    case Node::All:
        // One child needs no parentheses of its own, but single is passed on because that child
        // may be a group that does.
        if (n.children.size() == 1) return write_keys(*n.children.front(), single, out);
        if (single) out.append(Token{Token::Open, {}});
        for (const NodePtr& child : n.children) write_keys(*child, false, out);
        if (single) out.append(Token{Token::Close, {}});
        return;
    }
}

}  // namespace

bool Criteria::needs_utf8() const {
    for (const Token& token : tokens) {
        // Only Text tokens carry what the user typed; Keys hold ASCII words, numbers and dates.
        if (token.kind != Token::Text) continue;
        for (const char c : token.bytes) {
            if (static_cast<unsigned char>(c) > 0x7f) return true;
        }
    }
    return false;
}

void Criteria::append_to(ImapCommand& command) const {
    for (const Token& token : tokens) {
        switch (token.kind) {
        case Token::Keys:
            command.raw(token.bytes);
            break;
        case Token::Text:
            command.string(token.bytes);
            break;
        case Token::Open:
            command.raw("(").glue();
            break;
        case Token::Close:
            command.glue().raw(")");
            break;
        }
    }
}

QByteArray Criteria::text() const {
    QByteArray out;
    // Starts out true so that no blank comes before the first token, and is set again after "("
    // for the same reason.
    bool glued = true;
    for (const Token& token : tokens) {
        if (!glued && token.kind != Token::Close) out += ' ';
        glued = token.kind == Token::Open;
        switch (token.kind) {
        case Token::Keys:
            out += token.bytes;
            break;
        case Token::Text:
            // A literal announces its length in bytes, not characters: "é" is written as {2}, a
            // line break and its two bytes.
            out += is_ascii_text(token.bytes)
                       ? quoted(token.bytes)
                       : '{' + QByteArray::number(token.bytes.size()) + "}\r\n" + token.bytes;
            break;
        case Token::Open:
            out += '(';
            break;
        case Token::Close:
            out += ')';
            break;
        }
    }
    return out;
}

Translation translate(QStringView query, QDate today) {
    try {
        std::vector<Word> words = Reader(query).words();
        // Reached for a query of blanks, and also for a lone AND, which leaves no word.
        if (words.empty()) return Refusal{Refusal::Empty, {}};
        const NodePtr search = Parser(std::move(words), today).search();
        Criteria criteria;
        // The top level needs no parentheses, since SEARCH already requires all keys side by side.
        write_keys(*search, false, criteria.tokens);
        return criteria;
    } catch (const Refused& refused) {
        return refused.refusal;
    }
}

}  // namespace gmail_query
