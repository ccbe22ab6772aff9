#pragma once

#include <QDateTime>

// Calendar questions about dates, answered in the local time zone with the Gregorian calendar.
// Arithmetic moves by fixed lengths (a day is always 86,400 s), so across a daylight-saving
// change "one day later" is 24 hours later, not the same wall-clock time. Weeks for week
// numbers and week comparisons are ISO 8601 weeks (Monday to Sunday).
namespace QBDateCalendar {

inline constexpr qint64 kSecondsPerMinute = 60;
inline constexpr qint64 kSecondsPerHour = 3600;
inline constexpr qint64 kSecondsPerDay = 86400;
inline constexpr qint64 kSecondsPerWeek = 604800;

// Calendar components of a difference between two dates; larger units are taken first, so a
// difference of ten days is one week and three days.
struct Components {
    int year = 0;
    int month = 0;
    int week = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Always 0 in a difference: the week and day units already hold the whole span.
    int weekday = 0;
    int weekdayOrdinal = 0;

    bool operator==(const Components&) const = default;
};

QDateTime dateWithDaysFromNow(qint64 days);
QDateTime dateWithDaysBeforeNow(qint64 days);
QDateTime dateTomorrow();
QDateTime dateYesterday();
QDateTime dateWithHoursFromNow(qint64 hours);
QDateTime dateWithHoursBeforeNow(qint64 hours);
QDateTime dateWithMinutesFromNow(qint64 minutes);
QDateTime dateWithMinutesBeforeNow(qint64 minutes);

bool isEqualToDateIgnoringTime(const QDateTime& date, const QDateTime& other);
bool isToday(const QDateTime& date);
bool isTomorrow(const QDateTime& date);
bool isYesterday(const QDateTime& date);
bool isSameWeekAsDate(const QDateTime& date, const QDateTime& other);
bool isThisWeek(const QDateTime& date);
bool isNextWeek(const QDateTime& date);
bool isLastWeek(const QDateTime& date);
bool isSameMonthAsDate(const QDateTime& date, const QDateTime& other);
bool isThisMonth(const QDateTime& date);
bool isSameYearAsDate(const QDateTime& date, const QDateTime& other);
bool isThisYear(const QDateTime& date);
bool isNextYear(const QDateTime& date);
bool isLastYear(const QDateTime& date);
bool isEarlierThanDate(const QDateTime& date, const QDateTime& other);
bool isLaterThanDate(const QDateTime& date, const QDateTime& other);
bool isInFuture(const QDateTime& date);
bool isInPast(const QDateTime& date);
bool isTypicallyWeekend(const QDateTime& date);
bool isTypicallyWorkday(const QDateTime& date);

QDateTime dateByAddingDays(const QDateTime& date, qint64 days);
QDateTime dateBySubtractingDays(const QDateTime& date, qint64 days);
QDateTime dateByAddingHours(const QDateTime& date, qint64 hours);
QDateTime dateBySubtractingHours(const QDateTime& date, qint64 hours);
QDateTime dateByAddingMinutes(const QDateTime& date, qint64 minutes);
QDateTime dateBySubtractingMinutes(const QDateTime& date, qint64 minutes);
QDateTime dateAtStartOfDay(const QDateTime& date);

// The components from other to date (negative when other is later).
Components componentsWithOffsetFromDate(const QDateTime& date, const QDateTime& other);

// Signed differences in fixed units, truncated toward zero.
qint64 minutesAfterDate(const QDateTime& date, const QDateTime& other);
qint64 minutesBeforeDate(const QDateTime& date, const QDateTime& other);
qint64 hoursAfterDate(const QDateTime& date, const QDateTime& other);
qint64 hoursBeforeDate(const QDateTime& date, const QDateTime& other);
qint64 daysAfterDate(const QDateTime& date, const QDateTime& other);
qint64 daysBeforeDate(const QDateTime& date, const QDateTime& other);
// Whole calendar days from date to other (a 23-hour day across a daylight-saving change counts).
qint64 distanceInDaysToDate(const QDateTime& date, const QDateTime& other);

// The hour of the time 30 minutes from now: the hour a clock reading rounds to.
int nearestHour();
int hour(const QDateTime& date);
int minute(const QDateTime& date);
int seconds(const QDateTime& date);
int day(const QDateTime& date);
int month(const QDateTime& date);
// ISO 8601 week of year (1..53).
int week(const QDateTime& date);
// 1 Sunday .. 7 Saturday.
int weekday(const QDateTime& date);
// Which occurrence of its weekday in the month the date is (1..5).
int nthWeekday(const QDateTime& date);
int year(const QDateTime& date);

}  // namespace QBDateCalendar
