/*
 * Checks the steps that let a result table sort and size its columns from nothing but the text
 * shown in its cells. sort_key turns a cell into a key for its column type; stable_order takes
 * those keys with a collator from text_order and returns positions, which the tests map back to
 * cells. The date and number keys are also tested directly, and headings and column widths on
 * their own. Tests that read dates use the Warsaw fixture, since a shown date is local time and
 * its key depends on the zone.
 */
#include "app/result_table_keys.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <ctime>
#include <limits>

#include "support/warsaw_time.h"

using namespace result_table;
using namespace Qt::StringLiterals;

namespace {


using DateKeyTest = WarsawTime;

TEST_F(DateKeyTest, ReadsShownDatesAsLocalTimeAndAnythingElseAsUnreadable) {
    // Keys are seconds since the epoch in UTC: 10:11 on 12 February is 09:11 UTC, or 1707729060,
    // while in July local time is two hours ahead. The skipped 02:30 becomes 01:30 UTC, because
    // midnight that day was still one hour ahead and two and a half hours are counted on from it.
    const struct {
        const char* cell;
        double key;
    } cases[] = {
        // Cells as the message lists show a Date they could read: local time to the minute.
        {"2024-02-12 10:11", 1707729060},
        {"  2024-02-12 10:11 ", 1707729060},
        {"2024-07-01 00:00", 1719784800},  // summer time
        {"1969-12-31 23:00", -7200},       // before the epoch, still after every unreadable one
        // Skipped by the change to summer time: counted on from midnight, so 03:30 summer time.
        {"2024-03-31 02:30", 1711848600},
        // The raw text of a Date the list could not read, or no date at all.
        {"Sun, 13 Sep 2020 12:26:40 +0000", UNREADABLE_DATE},
        {"Mon, 12 Feb 2024 10:", UNREADABLE_DATE},
        {"", UNREADABLE_DATE},
        {"   ", UNREADABLE_DATE},
        {"2024-02-30 10:00", UNREADABLE_DATE},
        {"2024-02-12 24:00", UNREADABLE_DATE},
        {"2024-02-12 10:11:12", UNREADABLE_DATE},
        {"2024-2-12 10:11", UNREADABLE_DATE},
        {"2024-02-12T10:11", UNREADABLE_DATE},
        {"0000-01-01 00:00", UNREADABLE_DATE},
        {"2024-02-12 1a:11", UNREADABLE_DATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        // The comparison is exact, so UNREADABLE_DATE has to equal itself. A NaN would fail here,
        // and would also leave a sort without a consistent order.
        EXPECT_EQ(date_key(QString::fromUtf8(c.cell)), c.key);
    }
}

TEST(SortKeys, NumbersReadAfterTheirSeparatorsAreRemoved) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    // Text that is not a whole number gets 0, the same key as a lone dash, so such cells tie with
    // a real zero. Numbers too long for the type stop at MAX or -MAX instead of wrapping round;
    // -MAX is one above the type's minimum, so any of these keys can be negated without overflow.
    const struct {
        const char16_t* cell;
        qint64 key;
    } whole[] = {
        {u"12.345", 12345},
        {u"9.876", 9876},
        {u"1,234", 1234},
        {u" 42 ", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"-", 0},
        {u"0", 0},
        {u"", 0},
        {u"abc", 0},
        {u"12a", 0},
        {u"1 2", 0},
        {u"٣", 0},  // digits of other scripts are not read
        {u"99999999999999999999", MAX},
        {u"-99999999999999999999", -MAX},
    };
    for (const auto& c : whole) {
        SCOPED_TRACE(QString::fromUtf16(c.cell).toStdString());
        EXPECT_EQ(whole_number_key(QString::fromUtf16(c.cell)), c.key);
    }
    // Here a comma is a decimal point, not a grouping mark as in 1,234 above, so 1,5 is 1.5 and a
    // cell with both marks gives 0. The words nan and inf must give 0 as well: a NaN compares as
    // neither less nor greater than any number and would upset the sort.
    const struct {
        const char16_t* cell;
        double key;
    } decimal[] = {
        {u"1,5", 1.5}, {u"2.25", 2.25}, {u" -3 ", -3.0}, {u"x", 0.0},
        {u"", 0.0},    {u"nan", 0.0},   {u"inf", 0.0},   {u"1.000,5", 0.0},
    };
    for (const auto& c : decimal) {
        SCOPED_TRACE(QString::fromUtf16(c.cell).toStdString());
        EXPECT_EQ(decimal_key(QString::fromUtf16(c.cell)), c.key);
    }
}

using StableOrderTest = WarsawTime;

TEST_F(StableOrderTest, SortsByKeyAndKeepsTiesInPlaceBothWays) {
    // Descending is not the ascending result turned round, because ties keep their input order
    // both ways. For b, A, a, B the ascending order is A, a, b, B; reversing that would give B, b,
    // a, A, but the table wants b, B, A, a. The dash and 0 share the key 0, so whichever came
    // first stays first in either direction.
    const struct {
        const char* name;
        ColumnType type;
        QStringList cells;
        bool descending;
        QStringList sorted;
    } cases[] = {
        {"case folded", ColumnType::Text, {u"Zeta"_s, u"alpha"_s}, false, {u"alpha"_s, u"Zeta"_s}},
        {"a letter with a mark beside its base letter, not after z",
         ColumnType::Text,
         {u"zebra"_s, u"Çay"_s, u"cam"_s},
         false,
         {u"cam"_s, u"Çay"_s, u"zebra"_s}},
        {"equal text ascending",
         ColumnType::Text,
         {u"b"_s, u"A"_s, u"a"_s, u"B"_s},
         false,
         {u"A"_s, u"a"_s, u"b"_s, u"B"_s}},
        {"equal text descending",
         ColumnType::Text,
         {u"b"_s, u"A"_s, u"a"_s, u"B"_s},
         true,
         {u"b"_s, u"B"_s, u"A"_s, u"a"_s}},
        {"empty text first", ColumnType::Text, {u"a"_s, u""_s}, false, {u""_s, u"a"_s}},
        {"unknown and small sizes ascending",
         ColumnType::WholeNumber,
         {u"-"_s, u"12"_s, u"0"_s, u"3"_s},
         false,
         {u"-"_s, u"0"_s, u"3"_s, u"12"_s}},
        {"unknown and small sizes descending",
         ColumnType::WholeNumber,
         {u"-"_s, u"12"_s, u"0"_s, u"3"_s},
         true,
         {u"12"_s, u"3"_s, u"-"_s, u"0"_s}},
        {"small before unknown descending",
         ColumnType::WholeNumber,
         {u"0"_s, u"12"_s, u"-"_s},
         true,
         {u"12"_s, u"0"_s, u"-"_s}},
        {"count texts as numbers",
         ColumnType::WholeNumber,
         {u"12.345"_s, u"9.876"_s},
         false,
         {u"9.876"_s, u"12.345"_s}},
        {"decimal commas",
         ColumnType::DecimalNumber,
         {u"1,5"_s, u"1.25"_s, u"x"_s},
         false,
         {u"x"_s, u"1.25"_s, u"1,5"_s}},
        {"megabytes by number, not by text",
         ColumnType::Megabytes,
         {u"9,5 MB"_s, u"30.0 MB"_s, u"100.0 MB"_s, u"0.1 MB"_s},
         true,
         {u"100.0 MB"_s, u"30.0 MB"_s, u"9,5 MB"_s, u"0.1 MB"_s}},
        {"unreadable dates first in their order, before dates of 1969 too",
         ColumnType::Date,
         {u"2024-02-12 10:11"_s, u"Sun, 13 Sep 2020 12:"_s, u"1969-12-31 23:00"_s, u""_s,
          u"2020-09-13 14:26"_s},
         false,
         {u"Sun, 13 Sep 2020 12:"_s, u""_s, u"1969-12-31 23:00"_s, u"2020-09-13 14:26"_s,
          u"2024-02-12 10:11"_s}},
        {"dates descending",
         ColumnType::Date,
         {u""_s, u"2020-09-13 14:26"_s, u"x"_s, u"2024-02-12 10:11"_s},
         true,
         {u"2024-02-12 10:11"_s, u"2020-09-13 14:26"_s, u""_s, u"x"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SortKey> keys;
        // Keys are pushed in cell order, so that index i of keys and of c.cells means the same
        // row.
        for (const QString& cell : c.cells) keys.push_back(sort_key(c.type, cell));
        QStringList sorted;
        const QCollator english = text_order(QLocale(QLocale::English));
        // stable_order returns positions in the input, not sorted values, so each one is looked up
        // in the untouched cells.
        for (int position : stable_order(keys, c.descending, english)) {
            sorted.append(c.cells[position]);
        }
        EXPECT_EQ(sorted, c.sorted);
    }
}

// Names sort in the alphabet of the window's language, capitals with their small letters:
// Turkish a b c ç d e f g ğ h ı i j k l m n o ö p r s ş t u ü v y z, where I is the capital
// of ı and İ that of i; Polish a ą b c ć d e ę ... l ł m n ń o ó ... s ś ... z ź ż.
TEST(SortKeys, TextFollowsTheAlphabetOfTheLanguage) {
    // The lists mix letters that differ only by a mark with plain neighbours, so an order that
    // merely treats marked letters as their base letter fails: in Turkish öğle comes after ot, and
    // in Polish ćma comes after cyrk.
    const struct {
        QLocale locale;
        QStringList cells;
        QStringList sorted;
    } cases[] = {
        {QLocale(QLocale::Turkish, QLocale::Turkey),
         {u"zebra"_s, u"İstanbul"_s, u"iğne"_s, u"Işık"_s, u"ılık"_s, u"dağ"_s, u"çay"_s, u"Cam"_s,
          u"şeker"_s, u"su"_s, u"ütü"_s, u"uzun"_s, u"öğle"_s, u"ot"_s, u"ğ"_s, u"gül"_s},
         {u"Cam"_s, u"çay"_s, u"dağ"_s, u"gül"_s, u"ğ"_s, u"ılık"_s, u"Işık"_s, u"iğne"_s,
          u"İstanbul"_s, u"ot"_s, u"öğle"_s, u"su"_s, u"şeker"_s, u"uzun"_s, u"ütü"_s, u"zebra"_s}},
        {QLocale(QLocale::Polish, QLocale::Poland),
         {u"żaba"_s, u"źle"_s, u"zebra"_s, u"mama"_s, u"Łabędź"_s, u"lato"_s, u"ósmy"_s, u"osa"_s,
          u"ćma"_s, u"cyrk"_s, u"dom"_s, u"śnieg"_s, u"sowa"_s},
         {u"cyrk"_s, u"ćma"_s, u"dom"_s, u"lato"_s, u"Łabędź"_s, u"mama"_s, u"osa"_s, u"ósmy"_s,
          u"sowa"_s, u"śnieg"_s, u"zebra"_s, u"źle"_s, u"żaba"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        std::vector<SortKey> keys;
        // The key is made without naming a language; the locale enters only through the collator
        // given to stable_order.
        for (const QString& cell : c.cells) keys.push_back(sort_key(ColumnType::Text, cell));
        QStringList sorted;
        // The collator is a temporary that, before C++23, is gone once the loop's range has been
        // set up. The returned positions must therefore not depend on it.
        for (int position : stable_order(keys, false, text_order(c.locale))) {
            sorted.append(c.cells[position]);
        }
        // Joined into UTF-8 text so that a failure shows both orders as readable lines. No cell
        // contains a space, so joining cannot hide a difference.
        EXPECT_EQ(sorted.join(u' ').toStdString(), c.sorted.join(u' ').toStdString());
    }
}

TEST(Headings, ArrowReplacesWhateverTrailsTheTitle) {
    // Arrows and white space are stripped only from the end, however many there are, so the arrow
    // inside A ▲ b stays. Other text at the end, such as the unit in brackets, is part of the
    // title.
    const struct {
        const char16_t* heading;
        const char16_t* plain;
    } cases[] = {
        {u"Size (KB)", u"Size (KB)"},
        {u"Size (KB) ▲", u"Size (KB)"},
        {u"Konu ▼ ▲  ", u"Konu"},
        {u"Tarih\t ▲", u"Tarih"},
        {u"▲", u""},
        {u"A ▲ b", u"A ▲ b"},
    };
    for (const auto& c : cases) {
        const QString heading = QString::fromUtf16(c.heading);
        SCOPED_TRACE(heading.toStdString());
        EXPECT_EQ(plain_heading(heading), QString::fromUtf16(c.plain));
        // The expected text is built from the plain title, so marking a heading that already has
        // an arrow must replace it, not add a second: Konu ▼ ▲ becomes Konu ▲.
        EXPECT_EQ(arrowed_heading(heading, false), QString::fromUtf16(c.plain) + u" ▲"_s);
        EXPECT_EQ(arrowed_heading(heading, true), QString::fromUtf16(c.plain) + u" ▼"_s);
    }
}

TEST(ColumnWidths, ShareTheWidthByTypeWeightWithAFloor) {
    using T = ColumnType;
    // The expected widths fit weights of 4 for text and decimals, 2 for dates and 1 for whole
    // numbers, shared over the width less 2 with fractions dropped. For 500 that leaves 498, split
    // 4 to 1 into 398.4 and 99.6, hence 398 and 99. No column goes below 60, so a narrow table's
    // columns may add up to more than its width.
    const struct {
        const char* name;
        int width;
        std::vector<ColumnType> types;
        // An empty list makes no demands. A heading wider than its share fixes its column, and the
        // others share the rest again, which can push a further column under its own need. With
        // 400, 398 is shared: the count takes 120, leaving 278, of which the date would get 92; it
        // is fixed at 100, and the text column keeps 178.
        std::vector<int> fits;  // the widths the headings need
        std::vector<int> widths;
    } cases[] = {
        {"manual-delete list",
         800,
         {T::Text, T::Text, T::Date, T::WholeNumber},
         {},
         {290, 290, 145, 72}},
        {"narrow table", 100, {T::Text, T::Text, T::Date}, {}, {60, 60, 60}},
        {"sender ranking", 500, {T::Text, T::WholeNumber}, {}, {398, 99}},
        {"decimal weighs as text", 402, {T::DecimalNumber, T::Text}, {}, {200, 200}},
        {"no width at all", 0, {T::Text}, {}, {60}},
        {"no columns", 800, {}, {}, {}},
        {"headings that fit their shares change nothing",
         800,
         {T::Text, T::Text, T::Date, T::WholeNumber},
         {70, 70, 70, 72},
         {290, 290, 145, 72}},
        {"a wide size heading takes its width from the others",
         800,
         {T::Text, T::Text, T::Date, T::WholeNumber},
         {0, 0, 0, 88},
         {284, 284, 142, 88}},
        {"a wide count heading in the ranking", 500, {T::Text, T::WholeNumber}, {0, 150}, {348, 150}},
        {"pinning one heading pushes another under its own",
         400,
         {T::Text, T::Date, T::WholeNumber},
         {0, 100, 120},
         {178, 100, 120}},
        {"headings wider than the table keep their widths",
         100,
         {T::Text, T::WholeNumber},
         {0, 150},
         {60, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(column_widths(c.width, c.types, c.fits), c.widths);
    }
}

}  // namespace
