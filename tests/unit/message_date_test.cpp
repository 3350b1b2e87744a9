/*
 * Checks how the text of a mail Date header becomes a moment in time, and how that moment is
 * written in a list. One table gives parse_date the forms it must read and compares seconds since
 * the epoch; another holds forms it must refuse by returning an invalid QDateTime. The last test
 * runs under the Warsaw fixture, because a header without a zone and the text from date_text both
 * depend on the local time zone.
 */
#include "mail/message_date.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <ctime>

#include "support/warsaw_time.h"

namespace {

namespace svc = imap_service;

// Every form names 2020-09-13 12:26:40 UTC (1600000000) unless its case says otherwise.
constexpr qint64 MOMENT = 1600000000;

TEST(ParseDate, FormsTable) {
    // Expected values are UTC, so the offset is taken off the written time: 02:56:40 at -0930 is
    // 02:56:40 plus 9:30, or 12:26:40. Second 60 is accepted but counts as second 59, one before
    // 1483228800, the start of 2017.
    const struct {
        const char* value;
        qint64 utc;
    } readable[] = {
        {"Sun, 13 Sep 2020 12:26:40 +0000", MOMENT},
        {"13 Sep 2020 12:26:40 +0000", MOMENT},  // no day name
        {"Sun,13 Sep 2020 12:26:40 +0000", MOMENT},
        {"Sun 13 Sep 2020 12:26:40 +0000", MOMENT},  // day name without its comma
        {"  sun, 13 SEP 2020 12:26:40 +0000  ", MOMENT},
        {"Sun, 13 Sep 2020 12:26 +0000", MOMENT - 40},  // no seconds
        {"Sun, 13 Sep 2020 12 : 26 : 40 +0000", MOMENT},
        {"Sun, 13 Sep 20 12:26:40 +0000", MOMENT},     // two-digit year, 00-49 is 20xx
        {"Mon, 13 Sep 99 00:00:00 +0000", 937180800},  // 50-99 is 19xx
        {"Sun, 13 Sep 120 12:26:40 +0000", MOMENT},    // three-digit year from 1900
        {"Sun, 13 Sep 2020 14:26:40 +0200", MOMENT},
        {"Sun, 13 Sep 2020 02:56:40 -0930", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 -0000", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 GMT", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 UT", MOMENT},
        {"Sun, 13 Sep 2020 08:26:40 EDT", MOMENT},
        {"Sun, 13 Sep 2020 05:26:40 pdt", MOMENT},
        {"Sun, 13 Sep 2020 07:26:40 EST", MOMENT},
        // Military and unknown names carry no reliable offset: read as -0000.
        {"Sun, 13 Sep 2020 12:26:40 Z", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 CEST", MOMENT},
        {"Sun, 13 Sep 2020 14:26:40 +0200 CEST", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 +0000 (UTC)", MOMENT},
        {"(sent) Sun, 13 (a (nested) comment) Sep 2020 12:26:40 +0000", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 +0000 (open comment", MOMENT},
        {"Sun, 13 Sep 2020 12:26:40 +0000 (a \\) quoted)", MOMENT},
        {"Sat, 31 Dec 2016 23:59:60 +0000", 1483228799},  // a leap second
        {"Thu, 1 Jan 1970 00:00:00 +0000", 0},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.value);
        const QDateTime moment = svc::parse_date(QString::fromUtf8(c.value));
        // Validity is checked first because the seconds of an invalid QDateTime mean nothing.
        // ASSERT also ends the test here, so later forms are not tried.
        ASSERT_TRUE(moment.isValid());
        EXPECT_EQ(moment.toSecsSinceEpoch(), c.utc);
    }
    // Many of these lie just past what is accepted above: second 61 where 60 passes, offset
    // minutes of 60, or an hour without minutes where only the seconds may be left out.
    const char* unreadable[] = {
        "",
        "   ",
        "Sun, 13 Sep 2020",
        "Sun, 13 Sep 2020 12",
        "Xyz, 13 Sep 2020 12:26:40 +0000",
        "Sun, 13 Foo 2020 12:26:40 +0000",
        "Sun, 31 Feb 2020 12:26:40 +0000",
        "Sun, 0 Sep 2020 12:26:40 +0000",
        "Sun, 13 Sep 2020 25:26:40 +0000",
        "Sun, 13 Sep 2020 12:61:40 +0000",
        "Sun, 13 Sep 2020 12:26:61 +0000",
        "Sun, 13 Sep 2020 12:26:40 +01",
        "Sun, 13 Sep 2020 12:26:40 +0160",
        "Sun, 13 Sep 2020 12:26:40 +0000 trailing words",
        "Sun, 13 Sep 20200 12:26:40 +0000",
        "Sun, 123 Sep 2020 12:26:40 +0000",
        "2020-09-13 12:26:40",
        "=?utf-8?Q?x?=",
    };
    for (const char* value : unreadable) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(svc::parse_date(QString::fromUtf8(value)).isValid());
    }
}


TEST_F(WarsawTime, NoZoneIsLocalTimeAndListsShowLocalTime) {
    EXPECT_EQ(svc::parse_date(u"Sun, 13 Sep 2020 14:26:40").toSecsSinceEpoch(), MOMENT);
    // Built in UTC, so date_text has to convert it: 12:26 becomes 14:26 in Warsaw summer time. The
    // header text, which says 12:26, must not be shown when the moment is valid.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(MOMENT, QTimeZone::utc());
    EXPECT_EQ(svc::date_text(moment, u"Sun, 13 Sep 2020 12:26:40 +0000"_qs),
              u"2020-09-13 14:26"_qs);
    // An unreadable Date is shown as it stands.
    EXPECT_EQ(svc::date_text(QDateTime(), u"someday (maybe)"_qs), u"someday (maybe)"_qs);
}

}  // namespace
