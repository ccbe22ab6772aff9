#include "foundation/QBUtility.h"

namespace {
bool liesIn(QBRange range, quint64 x) {
    return x >= range.location && x - range.location < range.length;
}
}  // namespace

bool QBUtility::rangeIsContainRangeWithRange1(QBRange range1, QBRange range2) {
    // The end is computed without overflow: a range reaching past 2^64 cannot lie inside.
    if (range2.length > UINT64_MAX - range2.location) {
        return false;
    }
    return liesIn(range1, range2.location) && liesIn(range1, range2.location + range2.length);
}
