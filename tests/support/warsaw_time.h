#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Local time is Warsaw's for the test (UTC+1 in winter, UTC+2 in summer, a summer-time gap on
// the last Sunday of March from 02:00 to 03:00), so a value read or shown as UTC differs from
// one in local time.
class WarsawTime : public testing::Test {
protected:
    void SetUp() override {
        had_tz_ = qEnvironmentVariableIsSet("TZ");
        old_tz_ = qgetenv("TZ");
        qputenv("TZ", "Europe/Warsaw");
        tzset();
    }
    void TearDown() override {
        if (had_tz_) {
            qputenv("TZ", old_tz_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_tz_ = false;
    QByteArray old_tz_;
};
