#pragma once

#include <QDateTime>

#include <functional>

// The one place the client reads the wall clock. Date texts, "is today" checks and the server
// clock measurement all ask here, so a test can pin the time without touching the system.
class QBClock {
public:
    using Source = std::function<QDateTime()>;

    // The current time in the local time zone: from the installed source, else the system clock.
    static QDateTime now();
    // The same as seconds since 1970, with milliseconds as the fraction.
    static double nowSeconds();

    // Replaces the system clock for the whole process until resetSource(). May be called from
    // any thread; an empty source restores the system clock.
    static void setSourceForTesting(Source source);
    static void resetSource();
};
