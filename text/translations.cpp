/*
 * Finds a text by language code and key, fills its named placeholders, and formats counts and byte
 * sizes for display. t picks the table and hands the raw text to fill, which copies it piece by
 * piece and asks chosen_form, and through it plural_form, for the wording that fits a count. A
 * failure anywhere in that chain comes back as an empty optional, and t then returns the raw text.
 * The size functions call t as well, since the decimal point is itself a catalogue entry.
 */
#include "text/translations.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "text/translation_tables.h"

namespace translations {

using namespace Qt::StringLiterals;

const QHash<QString, Table>& TRANSLATIONS() {
    // Built on first use, so no other file's start-up code can see it half made.
    static const QHash<QString, Table> tables{
        {u"tr"_s, turkish_table()},
        {u"en"_s, english_table()},
        {u"pl"_s, polish_table()},
    };
    return tables;
}

namespace {

// The ranges are spelled out so that only ASCII letters pass; QChar::isLetter would also accept
// letters such as ş.
bool is_name_start(QChar c) {
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_name_char(QChar c) {
    return is_name_start(c) || (c >= u'0' && c <= u'9');
}

bool is_name(QStringView text) {
    if (text.isEmpty() || !is_name_start(text.front())) return false;
    for (const QChar c : text) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

// The first match wins when a name is given twice. The pointer leads into values, so it holds only
// while that list is unchanged.
const NamedValue* value_of(const NamedValues& values, QStringView name) {
    for (const NamedValue& value : values) {
        if (value.name == name) return &value;
    }
    return nullptr;
}

// The form of a choice "name|form|form..." (the text between its braces) for its value.
std::optional<QString> chosen_form(QStringView lang, QStringView choice, const NamedValue& value) {
    if (!value.count) return std::nullopt;
    // The name stays in the list, so form f sits at index f + 1. For "n|email|emails" in English,
    // a count of 5 gives form 1, and forms[2] is "emails".
    const QList<QStringView> forms = choice.split(u'|');
    const int form = plural_form(lang, *value.count);
    // forms[0] is the name.
    if (form + 1 >= forms.size()) return std::nullopt;
    return forms[form + 1].toString();
}

// Nothing when the text holds a placeholder without a value or a brace outside a placeholder.
// Values are inserted as they are: a brace inside a value is never read as a placeholder.
std::optional<QString> fill(QStringView lang, const QString& text, const NamedValues& values) {
    QString filled;
    filled.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'{', pos);
        const qsizetype stray_close = text.indexOf(u'}', pos);
        // Catches a closing brace that comes before the next opening one: in "a} {n}" it is at 1
        // and the opening brace at 3.
        if (stray_close != -1 && (open == -1 || stray_close < open)) return std::nullopt;
        if (open == -1) {
            filled += QStringView(text).sliced(pos);
            break;
        }
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close == -1) return std::nullopt;
        const QStringView inside = QStringView(text).sliced(open + 1, close - open - 1);
        // close is the first closing brace after open, so "{a{n}" yields "a{n" here, which is
        // refused.
        if (inside.contains(u'{')) return std::nullopt;
        const qsizetype bar = inside.indexOf(u'|');
        const QStringView name = bar == -1 ? inside : inside.first(bar);
        if (!is_name(name)) return std::nullopt;
        const NamedValue* value = value_of(values, name);
        if (value == nullptr) return std::nullopt;
        filled += QStringView(text).sliced(pos, open - pos);
        if (bar == -1) {
            filled += value->text;
        } else {
            const std::optional<QString> form = chosen_form(lang, inside, *value);
            if (!form) return std::nullopt;
            filled += *form;
        }
        pos = close + 1;
    }
    return filled;
}

}  // namespace

QString t(QStringView lang, QStringView key, const NamedValues& values) {
    const QHash<QString, Table>& tables = TRANSLATIONS();
    auto table = tables.constFind(lang.toString());
    // The "tr" entry must exist, because the iterator is dereferenced below without another check.
    if (table == tables.cend()) table = tables.constFind(u"tr"_s);
    const QString key_text = key.toString();
    const QString text = table->value(key_text, key_text);
    if (values.isEmpty()) return text;
    // The key of the table found is passed, not lang, so the plural rule belongs to the language
    // the text is really in.
    return fill(table.key(), text, values).value_or(text);
}

QLocale locale_of(QStringView lang) {
    if (lang == u"en") return QLocale(QLocale::English, QLocale::UnitedKingdom);
    if (lang == u"pl") return QLocale(QLocale::Polish, QLocale::Poland);
    return QLocale(QLocale::Turkish, QLocale::Turkey);
}

// Must stay one above the highest position plural_form returns for the same code, so change the
// two together.
int plural_form_count(QStringView lang) {
    if (lang == u"en") return 2;
    if (lang == u"pl") return 3;
    return 1;
}

int plural_form(QStringView lang, quint64 count) {
    if (lang == u"en") return count == 1 ? 0 : 1;
    if (lang == u"pl") {
        if (count == 1) return 0;
        const quint64 last = count % 10;
        const quint64 last_two = count % 100;
        // 22 ends in 2 and is few; 12 and 112 also end in 2, but their last two digits are 12, so
        // they take the last form, as do 0 and 21.
        const bool few = last >= 2 && last <= 4 && (last_two < 12 || last_two > 14);
        return few ? 1 : 2;
    }
    return 0;
}

QString count_text(qint64 number) {
    const QString digits = QString::number(number);
    const qsizetype first_digit = number < 0 ? 1 : 0;
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype left = digits.size() - i;
        // For 12345 the dot goes in at i = 2, where three digits are left. The test against
        // first_digit keeps -123 from becoming "-.123".
        if (i > first_digit && left % 3 == 0) grouped += u'.';
        grouped += digits[i];
    }
    return grouped;
}

namespace {

// Expects QString::number output, which has "." as its decimal point whatever the locale and no
// group separators that the replacement would also hit.
QString with_decimal_point(QStringView lang, QString number) {
    return number.replace(u'.', t(lang, u"decimal_point"));
}

}  // namespace

QString size_text(QStringView lang, qint64 bytes) {
    static constexpr QStringView UNITS[] = {u"B", u"KB", u"MB", u"GB", u"TB"};
    constexpr int LAST = static_cast<int>(std::size(UNITS)) - 1;
    double value = static_cast<double>(std::max<qint64>(bytes, 0));
    int unit = 0;
    // Stops at the last unit, so 2048 TB stays "2048 TB". Negative sizes were raised to 0 above.
    while (value >= 1024 && unit < LAST) {
        value /= 1024;
        ++unit;
    }
    // What the rounding shows decides the unit: 1023.96 KB is shown as 1 MB, not 1024 KB.
    double shown = value >= 100 || unit == 0 ? std::round(value) : std::round(value * 10) / 10;
    if (shown >= 1024 && unit < LAST) {
        shown = std::round(shown / 1024 * 10) / 10;
        ++unit;
    }
    // Judged on the rounded value: 99.96 has become 100 and 12.04 has become 12, so both print
    // without a decimal, while 12.4 keeps its one.
    const bool whole = shown >= 100 || shown == std::floor(shown);
    const QString number = QString::number(shown, 'f', whole ? 0 : 1);
    return with_decimal_point(lang, number) + u' ' + UNITS[unit].toString();
}

// 1572864 bytes give 1.5; a negative size counts as 0, and a few bytes show as 0.0.
QString megabytes_text(QStringView lang, qint64 bytes) {
    const double megabytes = static_cast<double>(std::max<qint64>(bytes, 0)) / (1024.0 * 1024.0);
    return with_decimal_point(lang, QString::number(megabytes, 'f', 1)) + u" MB"_s;
}

}  // namespace translations
