#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <limits>
#include <map>
#include <variant>
#include <vector>

// The rules of the sortable result tables that need no widget: the sort key of a cell by its
// column's type, the stable order of rows, the heading's arrow and the proportional widths.
namespace result_table {

// Megabytes: a decimal number followed by " MB" (megabytes_text), sorted by the number.
enum class ColumnType { Text, WholeNumber, DecimalNumber, Megabytes, Date };

// Column position to type; a position not named is a text column.
using ColumnTypes = std::map<int, ColumnType>;

ColumnType type_at(const ColumnTypes& types, int column);

// A cell's key: the text as shown, a whole number, or a decimal number (decimals and dates).
using SortKey = std::variant<QString, qint64, double>;

// The order of text cells: the alphabet of locale's language (Turkish puts ç after c and ı
// before i, Polish ł after l), upper and lower case as one letter. Lower-casing first would not
// do: Qt lowers I to i whatever the language, where Turkish reads ı.
QCollator text_order(const QLocale& locale);
// The text without "." and "," read as a whole number (blanks around it and a sign allowed);
// anything else gives 0. Numbers beyond the 64-bit range keep their order at its ends.
qint64 whole_number_key(QStringView cell);
// The text with "," read as "."; anything else, and a value that is not finite, gives 0.0.
double decimal_key(QStringView cell);
// The key of a date cell that is not a shown date (the raw text of a Date the list could not
// read): before every date, also those before 1970.
inline constexpr double UNREADABLE_DATE = -std::numeric_limits<double>::infinity();
// A date as the lists show it, "yyyy-MM-dd HH:mm" in local time, as seconds since the epoch;
// any other text gives UNREADABLE_DATE.
double date_key(QStringView cell);

SortKey sort_key(ColumnType type, QStringView cell);

// Whether a sorts before b in an ascending sort; both keys of one column type, texts in the
// order of text.
bool key_less(const SortKey& a, const SortKey& b, const QCollator& text);

// The row positions in their new order: by key, ascending or descending, rows with equal keys
// keeping their present relative order in both directions.
std::vector<int> stable_order(const std::vector<SortKey>& keys, bool descending,
                              const QCollator& text);

// A heading without any trailing blanks and arrows.
QString plain_heading(QStringView heading);
// The heading after a sort: " ▲" for ascending, " ▼" for descending.
QString arrowed_heading(QStringView heading, bool descending);

// The column widths for a table width: the weights of the types (whole number 1, date 2, text
// and decimal number 4) share the width less 2, and no column is narrower than MIN_WIDTH.
// A column whose share is below its entry in fits (the width its heading needs) gets that width
// instead, and the other columns share what is left by their weights.
inline constexpr int MIN_WIDTH = 60;
std::vector<int> column_widths(int table_width, const std::vector<ColumnType>& types,
                               const std::vector<int>& fits = {});

}  // namespace result_table
