#pragma once

#include <QtGlobal>

// A text range as location and length, both unsigned.
struct QBRange {
    quint64 location = 0;
    quint64 length = 0;
};

class QBUtility {
public:
    // True when range2 starts inside range1 and its end (location + length) also lies inside
    // range1, where x lies inside when location1 <= x < location1 + length1.
    static bool rangeIsContainRangeWithRange1(QBRange range1, QBRange range2);
};
