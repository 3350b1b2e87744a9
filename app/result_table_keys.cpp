/*
 * Turns the text of table cells into comparable keys, orders row positions by those keys, and
 * works out headings and column widths without touching a widget. sort_key chooses the reading by
 * column type, and stable_order compares the keys through key_less and returns positions for the
 * caller to apply to its rows. Text that cannot be read does not stop a sort: numbers fall back to
 * 0 and dates to UNREADABLE_DATE. Nothing is kept between calls.
 */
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

// "yyyy-MM-dd HH:mm", the one form in which the lists show a date, as local time. A time that
// the change to summer time skips is counted on from the midnight before.
std::optional<double> shown_date_seconds(QStringView text) {
    // Indexes text without a bounds check, so it may run only after the length test below. One
    // character that is no digit rejects the whole field, so a sign or a blank is not accepted.
    const auto digits = [&](qsizetype at, qsizetype n) -> std::optional<int> {
        int value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (!is_digit(text[i])) return std::nullopt;
            value = value * 10 + (text[i].unicode() - u'0');
        }
        return value;
    };
    if (text.size() != 16 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':') {
        return std::nullopt;
    }
    const std::optional<int> year = digits(0, 4), month = digits(5, 2), day = digits(8, 2),
                             hour = digits(11, 2), minute = digits(14, 2);
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute);
    if (*year < 1 || !date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime local(date, time);
    if (local.isValid()) return double(local.toSecsSinceEpoch());
    // For example, where clocks jump from 02:00 to 03:00, "02:30" becomes midnight plus 9000
    // seconds, the instant that clocks show as 03:30.
    return double(
        QDateTime(date, QTime(0, 0)).addSecs(*hour * 3600 + *minute * 60).toSecsSinceEpoch());
}

}  // namespace

ColumnType type_at(const ColumnTypes& types, int column) {
    const auto it = types.find(column);
    return it == types.end() ? ColumnType::Text : it->second;
}

QCollator text_order(const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

qint64 whole_number_key(QStringView cell) {
    QString digits = cell.toString();
    // Both marks count as grouping here, so "1.234" and "1,234" both give 1234, and "1.5" gives
    // 15.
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
        // The test comes before the multiplication, so the product cannot overflow. Once value is
        // MAX, further digits leave it there, and its negative still fits in qint64.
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
    return shown_date_seconds(cell.trimmed()).value_or(UNREADABLE_DATE);
}

SortKey sort_key(ColumnType type, QStringView cell) {
    switch (type) {
        case ColumnType::WholeNumber:
            return whole_number_key(cell);
        case ColumnType::DecimalNumber:
            return decimal_key(cell);
        case ColumnType::Megabytes: {
            const QStringView number = cell.trimmed();
            return decimal_key(number.endsWith(u" MB") ? number.chopped(3) : number);
        }
        case ColumnType::Date:
            return date_key(cell);
        case ColumnType::Text:
            break;
    }
    return cell.toString();
}

bool key_less(const SortKey& a, const SortKey& b, const QCollator& text) {
    // Keys of different kinds are ordered by their place in the variant. Past this line both hold
    // the same alternative, so the std::get calls on b cannot throw.
    if (a.index() != b.index()) return a.index() < b.index();
    if (const auto* cell = std::get_if<QString>(&a)) {
        return text.compare(*cell, std::get<QString>(b)) < 0;
    }
    if (const auto* whole = std::get_if<qint64>(&a)) return *whole < std::get<qint64>(b);
    return std::get<double>(a) < std::get<double>(b);
}

std::vector<int> stable_order(const std::vector<SortKey>& keys, bool descending,
                              const QCollator& text) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Descending swaps the arguments instead of reversing the result, which would also reverse
        // equal rows. Keys 5, 7, 5 give 1, 0, 2; reversing the ascending order 0, 2, 1 would give
        // 1, 2, 0.
        return descending ? key_less(keys[b], keys[a], text) : key_less(keys[a], keys[b], text);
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
    // The old arrow goes first, so repeated sorts replace it instead of adding another.
    QString arrowed = plain_heading(heading);
    arrowed.append(QStringView(descending ? u" ▼" : u" ▲"));
    return arrowed;
}

// For example, width 702 with a text, a date and a whole number column leaves 700 to share by 4, 2
// and 1: 400, 200 and 100. If the last heading needs 170, that column is pinned and the other 530
// is shared by 4 and 2, rounded down to 353 and 176.
std::vector<int> column_widths(int table_width, const std::vector<ColumnType>& types,
                               const std::vector<int>& fits) {
    const auto weight = [](ColumnType type) {
        switch (type) {
            case ColumnType::WholeNumber:
            case ColumnType::Megabytes:
                return 1;
            case ColumnType::Date:
                return 2;
            case ColumnType::Text:
            case ColumnType::DecimalNumber:
                break;
        }
        return 4;
    };
    const auto fit = [&fits](std::size_t column) {
        return column < fits.size() ? qint64(fits[column]) : qint64(0);
    };
    const qint64 usable = qint64(table_width) - 2;
    // A column pinned to its heading's width takes it out of the shared width; that may push
    // another column's share under its own heading, so pinning repeats until none is left.
    std::vector<bool> pinned(types.size(), false);
    qint64 left = usable;
    qint64 total = 0;
    // Each further pass needs a newly pinned column and none is ever released, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        left = usable;
        total = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (pinned[i]) {
                left -= fit(i);
            } else {
                total += weight(types[i]);
            }
        }
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (pinned[i]) continue;
            // total cannot be zero here, since this unpinned column added its own weight above.
            // left can be negative when the pinned headings need more than the table has.
            const qint64 share = std::max<qint64>(left, 0) * weight(types[i]) / total;
            if (share < fit(i)) {
                pinned[i] = true;
                changed = true;
            }
        }
    }
    std::vector<int> widths;
    widths.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        const qint64 share =
            pinned[i] ? fit(i) : std::max<qint64>(left, 0) * weight(types[i]) / total;
        // The minimum is applied after the sharing, so the widths may add up to more than the
        // table: three whole number columns at width 102 get 33 each, raised to 60.
        widths.push_back(int(std::max<qint64>(MIN_WIDTH, share)));
    }
    return widths;
}

}  // namespace result_table
