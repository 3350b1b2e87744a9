#pragma once

#include <QtNumeric>
#include <limits>

// Sizes come from the server, and a hostile one can name sizes whose sum passes what a qint64
// holds: sums of them stop at the end of the range instead of wrapping around.
inline qint64 saturating_add(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!qAddOverflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
