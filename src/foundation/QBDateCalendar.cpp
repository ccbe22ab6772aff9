/*
 * Answers calendar questions about QDateTime values in the local time zone, with QBClock supplying
 * the current time. Two kinds of arithmetic live side by side: the add, subtract, before and after
 * functions work in elapsed seconds, while componentsWithOffsetFromDate and distanceInDaysToDate
 * step through real calendar units with wholeUnits. The two can disagree across a daylight-saving
 * change, so they are not interchangeable.
 */
#include "foundation/QBDateCalendar.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/QBClock.h"

namespace QBDateCalendar {

namespace {

// Converting first matters: a UTC time late in the evening may already belong to the next local
// day.
QDate localDate(const QDateTime& date) {
    return date.toLocalTime().date();
}

QDateTime nowPlusSeconds(qint64 seconds) {
    return QBClock::now().addSecs(seconds);
}

// The largest n >= 0 for which moving start by n units toward target does not overshoot it.
// estimate is a guess close to the answer; the loops only correct it by a step or two.
template <typename Move>
qint64 wholeUnits(const QDateTime& start, const QDateTime& target, int sign, qint64 estimate,
                  Move move) {
    // Landing exactly on the target is not an overshoot, so a full unit counts. The sign flips the
    // comparison when moving back in time.
    auto overshoots = [&](qint64 n) {
        const QDateTime moved = move(start, sign * n);
        return sign > 0 ? moved > target : moved < target;
    };
    // From 31 January to 1 March the estimate is 2 months, but that lands on 31 March, so the
    // first loop steps back to 1.
    qint64 n = std::max<qint64>(estimate, 0);
    while (n > 0 && overshoots(n)) {
        --n;
    }
    // Ends only because a larger n finally passes the target; both callers therefore turn invalid
    // dates away first.
    while (!overshoots(n + 1)) {
        ++n;
    }
    return n;
}

// Numbers months without gaps across years: December 2023 is 24287 and January 2024 is 24288, so a
// difference is a count of months.
int monthIndex(const QDate& date) {
    return date.year() * 12 + date.month() - 1;
}

}  // namespace

QDateTime dateWithDaysFromNow(qint64 days) {
    return nowPlusSeconds(days * kSecondsPerDay);
}
QDateTime dateWithDaysBeforeNow(qint64 days) {
    return nowPlusSeconds(-days * kSecondsPerDay);
}
QDateTime dateTomorrow() {
    return dateWithDaysFromNow(1);
}
QDateTime dateYesterday() {
    return dateWithDaysBeforeNow(1);
}
QDateTime dateWithHoursFromNow(qint64 hours) {
    return nowPlusSeconds(hours * kSecondsPerHour);
}
QDateTime dateWithHoursBeforeNow(qint64 hours) {
    return nowPlusSeconds(-hours * kSecondsPerHour);
}
QDateTime dateWithMinutesFromNow(qint64 minutes) {
    return nowPlusSeconds(minutes * kSecondsPerMinute);
}
QDateTime dateWithMinutesBeforeNow(qint64 minutes) {
    return nowPlusSeconds(-minutes * kSecondsPerMinute);
}

bool isEqualToDateIgnoringTime(const QDateTime& date, const QDateTime& other) {
    return localDate(date) == localDate(other);
}
bool isToday(const QDateTime& date) {
    return isEqualToDateIgnoringTime(date, QBClock::now());
}
bool isTomorrow(const QDateTime& date) {
    return isEqualToDateIgnoringTime(date, dateTomorrow());
}
bool isYesterday(const QDateTime& date) {
    return isEqualToDateIgnoringTime(date, dateYesterday());
}

bool isSameWeekAsDate(const QDateTime& date, const QDateTime& other) {
    // Two null dates would otherwise match, with equal week numbers and a distance of 0 seconds.
    if (!date.isValid() || !other.isValid()) {
        return false;
    }
    // Equal week numbers alone would also match the same week of another year.
    return week(date) == week(other) && std::llabs(date.secsTo(other)) < kSecondsPerWeek;
}
bool isThisWeek(const QDateTime& date) {
    return isSameWeekAsDate(date, QBClock::now());
}
// Shifting now by a whole week keeps its place within the week, so the comparison works from any
// weekday.
bool isNextWeek(const QDateTime& date) {
    return isSameWeekAsDate(date, nowPlusSeconds(kSecondsPerWeek));
}
bool isLastWeek(const QDateTime& date) {
    return isSameWeekAsDate(date, nowPlusSeconds(-kSecondsPerWeek));
}

// The year is compared as well, or March of two different years would match.
bool isSameMonthAsDate(const QDateTime& date, const QDateTime& other) {
    const QDate a = localDate(date);
    const QDate b = localDate(other);
    return a.year() == b.year() && a.month() == b.month();
}
bool isThisMonth(const QDateTime& date) {
    return isSameMonthAsDate(date, QBClock::now());
}
bool isSameYearAsDate(const QDateTime& date, const QDateTime& other) {
    return year(date) == year(other);
}
bool isThisYear(const QDateTime& date) {
    return isSameYearAsDate(date, QBClock::now());
}
bool isNextYear(const QDateTime& date) {
    return year(date) == year(QBClock::now()) + 1;
}
bool isLastYear(const QDateTime& date) {
    return year(date) == year(QBClock::now()) - 1;
}

// Compares instants, not clock readings, so the two dates may be in different time zones. Equal
// instants are neither earlier nor later.
bool isEarlierThanDate(const QDateTime& date, const QDateTime& other) {
    return date < other;
}
bool isLaterThanDate(const QDateTime& date, const QDateTime& other) {
    return date > other;
}
bool isInFuture(const QDateTime& date) {
    return isLaterThanDate(date, QBClock::now());
}
bool isInPast(const QDateTime& date) {
    return isEarlierThanDate(date, QBClock::now());
}

bool isTypicallyWeekend(const QDateTime& date) {
    // In weekday's numbering 1 is Sunday and 7 is Saturday.
    const int day = weekday(date);
    return day == 1 || day == 7;
}
bool isTypicallyWorkday(const QDateTime& date) {
    return !isTypicallyWeekend(date);
}

// Adds elapsed time: for a local time, noon on the day before clocks go forward an hour becomes
// 13:00 the next day, where QDateTime::addDays would keep noon.
QDateTime dateByAddingDays(const QDateTime& date, qint64 days) {
    return date.addSecs(days * kSecondsPerDay);
}
QDateTime dateBySubtractingDays(const QDateTime& date, qint64 days) {
    return dateByAddingDays(date, -days);
}
QDateTime dateByAddingHours(const QDateTime& date, qint64 hours) {
    return date.addSecs(hours * kSecondsPerHour);
}
QDateTime dateBySubtractingHours(const QDateTime& date, qint64 hours) {
    return dateByAddingHours(date, -hours);
}
QDateTime dateByAddingMinutes(const QDateTime& date, qint64 minutes) {
    return date.addSecs(minutes * kSecondsPerMinute);
}
QDateTime dateBySubtractingMinutes(const QDateTime& date, qint64 minutes) {
    return dateByAddingMinutes(date, -minutes);
}

// startOfDay gives the first moment that exists on that date, which is later than 00:00 where a
// clock change skips midnight.
QDateTime dateAtStartOfDay(const QDateTime& date) {
    return localDate(date).startOfDay();
}

// Splits the way from other to date into units, largest first, each measured from where the
// previous one ended. From 31 January 10:00 to 1 March 12:30 in a common year: one month reaches
// 28 February 10:00, one day reaches 1 March 10:00, and 2 hours 30 minutes remain. When date is
// the earlier one, the nonzero parts are negative.
Components componentsWithOffsetFromDate(const QDateTime& date, const QDateTime& other) {
    Components components;
    if (!date.isValid() || !other.isValid()) {
        return components;
    }
    const QDateTime to = date.toLocalTime();
    const QDateTime from = other.toLocalTime();
    const int sign = to >= from ? 1 : -1;

    const qint64 years =
        wholeUnits(from, to, sign, std::abs(to.date().year() - from.date().year()),
                   [](const QDateTime& d, qint64 n) { return d.addYears(static_cast<int>(n)); });
    // wholeUnits returns a count without direction, so the sign is put back for each move of the
    // cursor.
    QDateTime cursor = from.addYears(static_cast<int>(sign * years));

    const qint64 months =
        wholeUnits(cursor, to, sign, std::abs(monthIndex(to.date()) - monthIndex(cursor.date())),
                   [](const QDateTime& d, qint64 n) { return d.addMonths(static_cast<int>(n)); });
    cursor = cursor.addMonths(static_cast<int>(sign * months));

    // The date difference divided by 7 is only a first guess, as the time of day may make the last
    // week incomplete.
    const qint64 weeks =
        wholeUnits(cursor, to, sign, std::llabs(cursor.date().daysTo(to.date())) / 7,
                   [](const QDateTime& d, qint64 n) { return d.addDays(n * 7); });
    cursor = cursor.addDays(sign * weeks * 7);

    const qint64 days = wholeUnits(cursor, to, sign, std::llabs(cursor.date().daysTo(to.date())),
                                   [](const QDateTime& d, qint64 n) { return d.addDays(n); });
    cursor = cursor.addDays(sign * days);

    // Less than one calendar day is left, already carrying the sign. Division and remainder
    // truncate toward zero, so -5400 seconds gives hour -1 and minute -30.
    const qint64 rest = cursor.secsTo(to);
    components.year = static_cast<int>(sign * years);
    components.month = static_cast<int>(sign * months);
    components.week = static_cast<int>(sign * weeks);
    components.day = static_cast<int>(sign * days);
    components.hour = static_cast<int>(rest / kSecondsPerHour);
    components.minute = static_cast<int>(rest % kSecondsPerHour / kSecondsPerMinute);
    components.second = static_cast<int>(rest % kSecondsPerMinute);
    return components;
}

// Truncates toward zero: 90 seconds after gives 1, 90 seconds before gives -1, and less than a
// minute either way gives 0.
qint64 minutesAfterDate(const QDateTime& date, const QDateTime& other) {
    return other.secsTo(date) / kSecondsPerMinute;
}
qint64 minutesBeforeDate(const QDateTime& date, const QDateTime& other) {
    return date.secsTo(other) / kSecondsPerMinute;
}
qint64 hoursAfterDate(const QDateTime& date, const QDateTime& other) {
    return other.secsTo(date) / kSecondsPerHour;
}
qint64 hoursBeforeDate(const QDateTime& date, const QDateTime& other) {
    return date.secsTo(other) / kSecondsPerHour;
}
// Counts full elapsed days, not date changes: 23:00 to 01:00 the next morning is 0.
qint64 daysAfterDate(const QDateTime& date, const QDateTime& other) {
    return other.secsTo(date) / kSecondsPerDay;
}
qint64 daysBeforeDate(const QDateTime& date, const QDateTime& other) {
    return date.secsTo(other) / kSecondsPerDay;
}

// Positive when other is the later one. Counts calendar steps, so noon to noon over a 23-hour day
// is 1, where daysBeforeDate gives 0.
qint64 distanceInDaysToDate(const QDateTime& date, const QDateTime& other) {
    if (!date.isValid() || !other.isValid()) {
        return 0;
    }
    const QDateTime from = date.toLocalTime();
    const QDateTime to = other.toLocalTime();
    const int sign = to >= from ? 1 : -1;
    return sign * wholeUnits(from, to, sign, std::llabs(from.date().daysTo(to.date())),
                             [](const QDateTime& d, qint64 n) { return d.addDays(n); });
}

// Adding half an hour and dropping the minutes rounds: 14:29 gives 14, 14:30 gives 15, and 23:45
// gives 0.
int nearestHour() {
    return hour(nowPlusSeconds(30 * kSecondsPerMinute));
}
int hour(const QDateTime& date) {
    return date.toLocalTime().time().hour();
}
int minute(const QDateTime& date) {
    return date.toLocalTime().time().minute();
}
int seconds(const QDateTime& date) {
    return date.toLocalTime().time().second();
}
int day(const QDateTime& date) {
    return localDate(date).day();
}
int month(const QDateTime& date) {
    return localDate(date).month();
}
// Qt numbers weeks by ISO 8601, starting on Monday, so the first days of January may fall in week
// 52 or 53.
int week(const QDateTime& date) {
    return localDate(date).weekNumber();
}
// Sunday is 1 and Saturday 7: Qt's 7 becomes 7 % 7 + 1 = 1, and its Monday becomes 2.
int weekday(const QDateTime& date) {
    // Qt counts Monday 1 .. Sunday 7.
    return localDate(date).dayOfWeek() % 7 + 1;
}
// Which occurrence of its weekday the date is within the month: days 1 to 7 give 1, day 8 gives 7
// / 7 + 1 = 2.
int nthWeekday(const QDateTime& date) {
    return (day(date) - 1) / 7 + 1;
}
int year(const QDateTime& date) {
    return localDate(date).year();
}

}  // namespace QBDateCalendar
