// Sizes as people read them, in the three languages: the storage card, the completion lines and
// the ranking's size column.
#include <gtest/gtest.h>

#include "text/translations.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

TEST(SizeText, UnitsTableInEveryLanguage) {
    const struct {
        qint64 bytes;
        const char16_t* en;
        const char16_t* tr;
        const char16_t* pl;
    } cases[] = {
        {0, u"0 B", u"0 B", u"0 B"},
        {-5, u"0 B", u"0 B", u"0 B"},
        {900, u"900 B", u"900 B", u"900 B"},
        {1023, u"1023 B", u"1023 B", u"1023 B"},
        {1024, u"1 KB", u"1 KB", u"1 KB"},
        {1536, u"1.5 KB", u"1,5 KB", u"1,5 KB"},
        {512 * KiB, u"512 KB", u"512 KB", u"512 KB"},
        // Rounded to 1024 of a unit, it is 1 of the next.
        {MiB - 1, u"1 MB", u"1 MB", u"1 MB"},
        {99 * MiB + 99 * KiB, u"99.1 MB", u"99,1 MB", u"99,1 MB"},
        // At 100 and above the decimal no longer helps.
        {150 * MiB + 900 * KiB, u"151 MB", u"151 MB", u"151 MB"},
        {static_cast<qint64>(12.4 * GiB), u"12.4 GB", u"12,4 GB", u"12,4 GB"},
        {15 * GiB, u"15 GB", u"15 GB", u"15 GB"},
        {2048 * GiB, u"2 TB", u"2 TB", u"2 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(translations::size_text(u"en", c.bytes), QString::fromUtf16(c.en));
        EXPECT_EQ(translations::size_text(u"tr", c.bytes), QString::fromUtf16(c.tr));
        EXPECT_EQ(translations::size_text(u"pl", c.bytes), QString::fromUtf16(c.pl));
    }
}

TEST(SizeText, MegabytesAlwaysWithOneDecimal) {
    const struct {
        qint64 bytes;
        const char16_t* en;
        const char16_t* pl;
    } cases[] = {
        {0, u"0.0 MB", u"0,0 MB"},
        {30 * MiB, u"30.0 MB", u"30,0 MB"},
        {MiB + MiB / 4, u"1.3 MB", u"1,3 MB"},
        {50 * KiB, u"0.0 MB", u"0,0 MB"},
        {3 * GiB, u"3072.0 MB", u"3072,0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(translations::megabytes_text(u"en", c.bytes), QString::fromUtf16(c.en));
        EXPECT_EQ(translations::megabytes_text(u"pl", c.bytes), QString::fromUtf16(c.pl));
    }
}

// The card's line: the English form reads exactly "<number> <unit> of <number> <unit>"; the
// other two keep their own word order.
TEST(SizeText, StorageLineInEveryLanguage) {
    const struct {
        const char16_t* lang;
        const char16_t* line;
    } cases[] = {
        {u"en", u"12.4 GB of 15 GB"},
        {u"tr", u"15 GB'ın 12,4 GB'ı"},
        {u"pl", u"12,4 GB z 15 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.lang).toStdString());
        const QStringView lang(c.lang);
        EXPECT_EQ(translations::t(lang, u"storage_of",
                                  {{u"used", translations::size_text(lang, qint64(12.4 * GiB))},
                                   {u"limit", translations::size_text(lang, 15 * GiB)}}),
                  QString::fromUtf16(c.line));
    }
}

}  // namespace
