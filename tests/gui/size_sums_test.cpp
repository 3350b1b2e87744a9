// Sizes and storage figures come from the server; a hostile one can name values whose sum or
// share passes what 64 bits hold. What the lines and bars make of them stops at the end of the
// range instead of wrapping around.
#include <gtest/gtest.h>

#include <limits>

#include "app/operations/stop_control.h"

namespace {

constexpr qint64 MAX = std::numeric_limits<qint64>::max();

TEST(SizeSums, TheSizeOfWhatMovedStopsAtTheLargestValue) {
    const QHash<QByteArray, qint64> sizes = {{"1", MAX - 1}, {"2", 5}, {"3", 2048}, {"4", MAX}};
    const struct {
        const char* name;
        imap_service::UidList done;
        std::optional<qint64> bytes;
    } cases[] = {
        {"ordinary sizes add up", {"2", "3"}, 2053},     {"one past the end", {"1", "2"}, MAX},
        {"far past the end", {"4", "1", "4", "3"}, MAX}, {"nothing moved", {}, 0},
        {"a size not known", {"1", "9"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes_of(c.done, sizes), c.bytes);
    }
}

TEST(SizeSums, TheBarShowsAnyShareOfAnyTotal) {
    const qint64 petabytes = 9'999'999'999'999LL * 1024;  // the largest quota figure read
    const struct {
        qint64 done;
        qint64 total;
        int value;
    } cases[] = {
        {1, 3, 333},
        {250, 250, 1000},
        {0, 0, 0},
        {5, 0, 0},
        {-4, 10, 0},
        {12, 10, 1000},
        // Storage in bytes: done * 1000 no longer fits.
        {petabytes - 1024, petabytes, 999},
        {petabytes / 2, petabytes, 500},
        {MAX, MAX, 1000},
        {MAX / 4, MAX, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_value(c.done, c.total), c.value) << c.done << " of " << c.total;
    }
}

}  // namespace
