#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <array>
#include <concepts>
#include <optional>
#include <type_traits>

// The text catalogue: every visible text by language code and key, and the lookup that fills
// named placeholders such as {n} or {done}.
namespace translations {

using Table = QHash<QString, QString>;

// Language code ("tr", "en", "pl") to its table; the three tables have the same keys.
const QHash<QString, Table>& TRANSLATIONS();

struct LangFlag {
    QStringView code;
    QStringView label;
};

// In the order of the sidebar's language buttons.
inline constexpr std::array<LangFlag, 3> LANG_FLAGS{{
    {u"tr", u"🇹🇷 TR"},
    {u"en", u"🇬🇧 EN"},
    {u"pl", u"🇵🇱 PL"},
}};

// The locale of a language code (its alphabet's order for sorting names), that of Turkish for a
// code the catalogue does not know, as t gives Turkish texts for it.
QLocale locale_of(QStringView lang);

// Characters and booleans are integral types too, but never a count to be written as digits.
template <typename N>
concept WholeNumber =
    std::integral<N> && !std::same_as<std::remove_cv_t<N>, bool> &&
    !std::same_as<std::remove_cv_t<N>, char> && !std::same_as<std::remove_cv_t<N>, char8_t> &&
    !std::same_as<std::remove_cv_t<N>, char16_t> && !std::same_as<std::remove_cv_t<N>, char32_t> &&
    !std::same_as<std::remove_cv_t<N>, wchar_t>;

// One value for the placeholder {name}. Whole numbers are written in plain decimal digits,
// without the group separator of count_text, and also choose the forms of {name|...}.
struct NamedValue {
    NamedValue(QStringView name, QStringView text) : name(name.toString()), text(text.toString()) {}
    template <WholeNumber N>
    NamedValue(QStringView name, N number)
        : name(name.toString()),
          text(std::is_signed_v<N> ? QString::number(static_cast<qlonglong>(number))
                                   : QString::number(static_cast<qulonglong>(number))),
          count(number < 0 ? quint64(0) - static_cast<quint64>(number)
                           : static_cast<quint64>(number)) {}

    QString name;
    QString text;
    // The number without its sign, for a value given as a whole number.
    std::optional<quint64> count;
};

using NamedValues = QList<NamedValue>;

// The text of key in language lang ("tr" for an unknown code; the key itself for an unknown
// key). With values, every {name} is replaced by its value and values the text does not use are
// ignored. A choice {name|form|form...} is replaced by the form that the language's plural rule
// gives for the whole number given as name's value (see plural_form), so a text agrees with its
// count: "{n} {n|email|emails} deleted." A placeholder without a value, a choice whose value is
// not a whole number or that has too few forms, or a brace that is not part of a placeholder
// leaves the whole text unfilled. Without values the text comes back as it stands, braces
// included.
//   t(lang, u"deleted_n", {{u"done", 100}, {u"total", 250}})
QString t(QStringView lang, QStringView key, const NamedValues& values = {});

// How many forms a choice has in the texts of lang: Turkish 1 (a noun stays singular after a
// number), English 2 (one, other), Polish 3 (one; few: 2-4, 22-24, ... but not 12-14; many).
int plural_form_count(QStringView lang);
// The position of the form for count among those plural_form_count gives.
int plural_form(QStringView lang, quint64 count);

// A whole number with "." between groups of three digits: 12345 gives "12.345".
QString count_text(qint64 number);

// A size for people, in the largest of B, KB, MB, GB and TB (steps of 1024) that leaves at least
// 1: one decimal below 100 unless it is 0 ("12.4 GB", "15 GB", "512 KB", "900 B"), with the
// decimal point of lang.
QString size_text(QStringView lang, qint64 bytes);
// A size in MB with one decimal always, so that a column of them reads alike ("30.0 MB").
QString megabytes_text(QStringView lang, qint64 bytes);

}  // namespace translations
