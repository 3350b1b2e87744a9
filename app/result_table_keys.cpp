#include "app/result_table_keys.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace result_table {

namespace {

bool is_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Code-unit order puts U+E000..U+FFFF after the surrogates that encode higher code points;
// moving both ranges restores code-point order.
char16_t code_point_rank(char16_t unit) {
    if (unit < 0xD800) return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

bool code_point_less(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) return code_point_rank(x) < code_point_rank(y);
    }
    return a.size() < b.size();
}

// A cursor over a date text, taking one field at a time.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }

    bool skip_blanks() {
        const qsizetype start = pos_;
        while (pos_ < text_.size() && text_[pos_].isSpace()) ++pos_;
        return pos_ > start;
    }

    bool take(QChar c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // min_digits to max_digits digits.
    std::optional<int> number(int min_digits, int max_digits) {
        int value = 0;
        int count = 0;
        while (count < max_digits && pos_ < text_.size() && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_].unicode() - u'0');
            ++pos_;
            ++count;
        }
        if (count < min_digits || (pos_ < text_.size() && is_digit(text_[pos_]))) {
            return std::nullopt;
        }
        return value;
    }

    QString word() {
        const qsizetype start = pos_;
        while (pos_ < text_.size() && is_ascii_letter(text_[pos_])) ++pos_;
        return text_.sliced(start, pos_ - start).toString().toLower();
    }

    QChar peek() const { return pos_ < text_.size() ? text_[pos_] : QChar(); }
    qsizetype position() const { return pos_; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

constexpr const char16_t* DAY_NAMES[] = {u"mon", u"tue", u"wed", u"thu", u"fri", u"sat", u"sun"};
constexpr const char16_t* MONTH_NAMES[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                           u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};

struct ZoneName {
    const char16_t* name;
    int minutes;
};
constexpr ZoneName ZONE_NAMES[] = {
    {u"ut", 0},        {u"gmt", 0},       {u"z", 0},         {u"est", -5 * 60},
    {u"edt", -4 * 60}, {u"cst", -6 * 60}, {u"cdt", -5 * 60}, {u"mst", -7 * 60},
    {u"mdt", -6 * 60}, {u"pst", -8 * 60}, {u"pdt", -7 * 60},
};

struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::optional<int> zone_minutes;  // east of UTC
};

// [day-name[,]] day month year hour:minute[:second] [zone], blanks between the fields.
std::optional<DateFields> read_fields(QStringView text) {
    Reader in(text);
    DateFields f;
    if (is_ascii_letter(in.peek())) {
        const QString name = in.word();
        if (std::none_of(std::begin(DAY_NAMES), std::end(DAY_NAMES),
                         [&](const char16_t* day) { return name == QStringView(day); })) {
            return std::nullopt;
        }
        const bool comma = in.take(u',');
        if (!in.skip_blanks() && !comma) return std::nullopt;
    }
    const std::optional<int> day = in.number(1, 2);
    if (!day || !in.skip_blanks()) return std::nullopt;
    const QString month = in.word();
    const auto month_it = std::find_if(std::begin(MONTH_NAMES), std::end(MONTH_NAMES),
                                       [&](const char16_t* m) { return month == QStringView(m); });
    if (month_it == std::end(MONTH_NAMES) || !in.skip_blanks()) return std::nullopt;
    const qsizetype year_start = in.position();
    const std::optional<int> year = in.number(2, 4);
    const qsizetype year_digits = in.position() - year_start;
    if (!year || !in.skip_blanks()) return std::nullopt;
    const std::optional<int> hour = in.number(1, 2);
    if (!hour || !in.take(u':')) return std::nullopt;
    const std::optional<int> minute = in.number(1, 2);
    if (!minute) return std::nullopt;
    std::optional<int> second = 0;
    if (in.take(u':')) {
        second = in.number(1, 2);
        if (!second) return std::nullopt;
    }

    // The old two- and three-digit years of RFC 5322.
    f.year = *year;
    if (year_digits <= 3 && f.year < 1000) {
        if (f.year < 50 && year_digits == 2) {
            f.year += 2000;
        } else {
            f.year += 1900;
        }
    }
    f.month = int(month_it - std::begin(MONTH_NAMES)) + 1;
    f.day = *day;
    f.hour = *hour;
    f.minute = *minute;
    f.second = *second;

    if (in.skip_blanks() && !in.at_end()) {
        const QChar sign = in.peek();
        if (in.take(u'+') || in.take(u'-')) {
            const std::optional<int> zone = in.number(4, 4);
            if (!zone) return std::nullopt;
            const int minutes = *zone / 100 * 60 + *zone % 100;
            f.zone_minutes = sign == u'-' ? -minutes : minutes;
        } else {
            const QString name = in.word();
            const auto zone_it =
                std::find_if(std::begin(ZONE_NAMES), std::end(ZONE_NAMES),
                             [&](const ZoneName& z) { return name == QStringView(z.name); });
            if (zone_it == std::end(ZONE_NAMES)) return std::nullopt;
            f.zone_minutes = zone_it->minutes;
        }
        in.skip_blanks();
    }
    if (!in.at_end()) return std::nullopt;
    return f;
}

// The fields as local time, every overflow carried into the next larger unit.
double local_seconds(const DateFields& f) {
    const int time = f.hour * 3600 + f.minute * 60 + f.second;
    const QDate date = QDate(f.year, f.month, 1).addDays(f.day - 1 + time / 86400);
    const int rest = time % 86400;
    const QDateTime local(date, QTime(rest / 3600, rest / 60 % 60, rest % 60));
    if (local.isValid()) return double(local.toSecsSinceEpoch());
    // A time that the change to summer time skips: counted on from the midnight before.
    return double(QDateTime(date, QTime(0, 0)).addSecs(rest).toSecsSinceEpoch());
}

}  // namespace

ColumnType type_at(const ColumnTypes& types, int column) {
    const auto it = types.find(column);
    return it == types.end() ? ColumnType::Text : it->second;
}

QString text_key(QStringView cell) {
    return cell.toString().toLower();
}

qint64 whole_number_key(QStringView cell) {
    QString digits = cell.toString();
    digits.remove(u'.').remove(u',');
    const QStringView text = QStringView(digits).trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    if (pos == text.size()) return 0;
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        if (!is_digit(text[pos])) return 0;
        const int digit = text[pos].unicode() - u'0';
        value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

double decimal_key(QStringView cell) {
    QString text = cell.toString();
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double date_key(QStringView cell) {
    const std::optional<DateFields> f = read_fields(cell.trimmed());
    if (!f || f->year < 1) return 0.0;
    const bool valid_date = QDate::isValid(f->year, f->month, f->day);
    const bool valid_time = QTime::isValid(f->hour, f->minute, f->second);
    const bool valid_zone = !f->zone_minutes || std::abs(*f->zone_minutes) < 24 * 60;
    if (!(valid_date && valid_time && valid_zone && f->zone_minutes)) return local_seconds(*f);
    const QDateTime utc(QDate(f->year, f->month, f->day), QTime(f->hour, f->minute, f->second),
                        QTimeZone::utc());
    return double(utc.toSecsSinceEpoch() - qint64(*f->zone_minutes) * 60);
}

SortKey sort_key(ColumnType type, QStringView cell) {
    switch (type) {
        case ColumnType::WholeNumber:
            return whole_number_key(cell);
        case ColumnType::DecimalNumber:
            return decimal_key(cell);
        case ColumnType::Date:
            return date_key(cell);
        case ColumnType::Text:
            break;
    }
    return text_key(cell);
}

bool key_less(const SortKey& a, const SortKey& b) {
    if (a.index() != b.index()) return a.index() < b.index();
    if (const auto* text = std::get_if<QString>(&a)) {
        return code_point_less(*text, std::get<QString>(b));
    }
    if (const auto* whole = std::get_if<qint64>(&a)) return *whole < std::get<qint64>(b);
    return std::get<double>(a) < std::get<double>(b);
}

std::vector<int> stable_order(const std::vector<SortKey>& keys, bool descending) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return descending ? key_less(keys[b], keys[a]) : key_less(keys[a], keys[b]);
    });
    return order;
}

QString plain_heading(QStringView heading) {
    qsizetype end = heading.size();
    while (end > 0 &&
           (heading[end - 1] == u' ' || heading[end - 1] == u'▲' || heading[end - 1] == u'▼')) {
        --end;
    }
    while (end > 0 && heading[end - 1].isSpace()) --end;
    return heading.first(end).toString();
}

QString arrowed_heading(QStringView heading, bool descending) {
    QString arrowed = plain_heading(heading);
    arrowed.append(QStringView(descending ? u" ▼" : u" ▲"));
    return arrowed;
}

std::vector<int> column_widths(int table_width, const std::vector<ColumnType>& types) {
    const auto weight = [](ColumnType type) {
        switch (type) {
            case ColumnType::WholeNumber:
                return 1;
            case ColumnType::Date:
                return 2;
            case ColumnType::Text:
            case ColumnType::DecimalNumber:
                break;
        }
        return 4;
    };
    int total = 0;
    for (ColumnType type : types) total += weight(type);
    const qint64 usable = qint64(table_width) - 2;
    std::vector<int> widths;
    widths.reserve(types.size());
    for (ColumnType type : types) {
        widths.push_back(int(std::max<qint64>(MIN_WIDTH, usable * weight(type) / total)));
    }
    return widths;
}

}  // namespace result_table
