/*
 * Turns the text of a Date value into a UTC moment and formats a moment for display. parse_date()
 * first blanks out the comments, then pulls tokens off one cursor from left to right: optional day
 * name, day, month, year, time, zone. Each step consumes what it reads, so the order of the calls
 * is the grammar, and a value that does not fit it gives an invalid QDateTime. date_text() answers
 * such a moment with the raw text.
 */
#include "mail/message_date.h"

#include <QTimeZone>
#include <algorithm>
#include <optional>

namespace imap_service {

namespace {

bool is_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool is_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The value with every comment, nested or not, replaced by a blank; a comment left open runs to
// the end. A backslash inside a comment quotes the next character.
QString without_comments(QStringView value) {
    QString out;
    out.reserve(value.size());
    int depth = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Skips the quoted character too, so "(a\) b)" is one comment and its first ")" does not
        // close it.
        if (depth > 0 && c == u'\\') {
            ++i;
        } else if (c == u'(') {
            // Only the outermost bracket adds the blank, which keeps "12(x)34" two tokens, 12 and
            // 34, and not 1234.
            if (depth++ == 0) out += u' ';
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

// The fields of the value one at a time: runs of digits, runs of letters, and single other
// characters; blanks only separate.
class Tokens {
public:
    explicit Tokens(QStringView text) : text_(text) {}

    // Moves pos_ past blanks but not past the token, so repeated calls return the same one; an
    // empty view means the end. The views point into the constructor's text, which must outlive
    // them.
    QStringView peek() {
        skip_blanks();
        qsizetype end = pos_;
        if (end < text_.size()) {
            const bool digits = is_digit(text_[end]);
            const bool letters = is_letter(text_[end]);
            if (digits || letters) {
                while (end < text_.size() &&
                       (digits ? is_digit(text_[end]) : is_letter(text_[end]))) {
                    ++end;
                }
            } else {
                ++end;
            }
        }
        return text_.sliced(pos_, end - pos_);
    }
    QStringView take() {
        const QStringView token = peek();
        pos_ += token.size();
        return token;
    }
    bool take_if(QChar c) {
        if (peek() != QStringView(&c, 1)) return false;
        ++pos_;
        return true;
    }
    bool at_end() { return peek().isEmpty(); }

private:
    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace()) ++pos_;
    }
    QStringView text_;
    qsizetype pos_ = 0;
};

bool starts_with_letter(QStringView token) {
    return !token.isEmpty() && is_letter(token[0]);
}

// The length test comes first, so with min_digits of at least 1 an empty token never reaches
// token[0]. One leading digit proves the whole token is digits, because Tokens never mixes kinds.
std::optional<int> number(QStringView token, qsizetype min_digits, qsizetype max_digits) {
    if (token.size() < min_digits || token.size() > max_digits || !is_digit(token[0])) {
        return std::nullopt;
    }
    return token.toInt();
}

constexpr const char16_t* DAY_NAMES[] = {u"mon", u"tue", u"wed", u"thu", u"fri", u"sat", u"sun"};
// In calendar order: parse_date() adds 1 to the index to get the month number.
constexpr const char16_t* MONTH_NAMES[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                           u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};

struct ZoneName {
    const char16_t* name;
    int minutes;
};
constexpr ZoneName ZONE_NAMES[] = {
    {u"ut", 0},        {u"gmt", 0},       {u"est", -5 * 60}, {u"edt", -4 * 60}, {u"cst", -6 * 60},
    {u"cdt", -5 * 60}, {u"mst", -7 * 60}, {u"mdt", -6 * 60}, {u"pst", -8 * 60}, {u"pdt", -7 * 60},
};

// Compares whole words without regard to case: "TUE" matches "tue", but "Tuesday" gives -1.
template <typename Entry, size_t N, typename NameOf>
qsizetype index_of(const Entry (&entries)[N], QStringView word, NameOf name_of) {
    for (size_t i = 0; i < N; ++i) {
        if (word.compare(QStringView(name_of(entries[i])), Qt::CaseInsensitive) == 0) {
            return qsizetype(i);
        }
    }
    return -1;
}

template <size_t N>
qsizetype index_of(const char16_t* const (&names)[N], QStringView word) {
    return index_of(names, word, [](const char16_t* name) { return name; });
}

// Minutes east of UTC. Military letters and other names carry no reliable offset, and RFC 5322
// reads them as -0000, an unknown zone given in UTC.
std::optional<int> zone_minutes(Tokens& in) {
    const QStringView token = in.peek();
    if (token == u"+" || token == u"-") {
        in.take();
        const std::optional<int> hhmm = number(in.take(), 4, 4);
        if (!hhmm || *hhmm % 100 >= 60) return std::nullopt;
        // Splits the one number into hours and minutes: "+0530" is read as 530, giving 5 * 60 + 30
        // = 330.
        const int minutes = *hhmm / 100 * 60 + *hhmm % 100;
        return token == u"-" ? -minutes : minutes;
    }
    if (!starts_with_letter(token)) return std::nullopt;
    const qsizetype named =
        index_of(ZONE_NAMES, in.take(), [](const ZoneName& zone) { return zone.name; });
    return named >= 0 ? ZONE_NAMES[named].minutes : 0;
}

}  // namespace

QDateTime parse_date(QStringView value) {
    const QString text = without_comments(value);
    Tokens in(text);
    if (starts_with_letter(in.peek())) {
        // The day name only has to be a known one; it is not compared with the date that follows.
        if (index_of(DAY_NAMES, in.take()) < 0) return {};
        in.take_if(u',');
    }
    const std::optional<int> day = number(in.take(), 1, 2);
    const qsizetype month = index_of(MONTH_NAMES, in.take());
    const QStringView year_token = in.take();
    std::optional<int> year = number(year_token, 2, 4);
    if (!day || month < 0 || !year) return {};
    // The old two- and three-digit years: 00-49 are 2000-2049, the rest from 1900.
    if (year_token.size() == 2) *year += *year < 50 ? 2000 : 1900;
    if (year_token.size() == 3) *year += 1900;
    const std::optional<int> hour = number(in.take(), 1, 2);
    if (!hour || !in.take_if(u':')) return {};
    const std::optional<int> minute = number(in.take(), 1, 2);
    std::optional<int> second = 0;
    // A second colon demands a number: "10:15:" fails, while "10:15" keeps 0 seconds.
    if (in.take_if(u':')) second = number(in.take(), 1, 2);
    if (!minute || !second) return {};

    std::optional<int> zone;
    if (!in.at_end()) {
        zone = zone_minutes(in);
        if (!zone) return {};
        // Some mailers write the zone's name after the offset without the parentheses.
        if (starts_with_letter(in.peek())) in.take();
        // One word after the zone is accepted, as in "+0200 CEST"; anything more makes the whole
        // value invalid.
        if (!in.at_end()) return {};
    }
    // A leap second is read as the second before it.
    const QDate date(*year, int(month) + 1, *day);
    // The cap alone would let 61 to 99 through as 59, so the next line still rejects seconds above
    // 60.
    const QTime time(*hour, *minute, std::min(*second, 59));
    if (!date.isValid() || !time.isValid() || *second > 60) return {};
    if (!zone) {
        QDateTime local(date, time);
        return local.isValid() ? local.toUTC() : QDateTime();
    }
    // The zone counts minutes east, so it is subtracted: 10:15 at +0530 becomes 04:45 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-qint64(*zone) * 60);
}

QString date_text(const QDateTime& moment, const QString& raw) {
    if (!moment.isValid()) return raw;
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace imap_service
