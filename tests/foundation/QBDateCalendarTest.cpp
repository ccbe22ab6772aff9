/*
 * Checks QBDateCalendar's date arithmetic, yes-or-no questions, components and differences, mostly
 * through tables of dates written as text. Fixtures built on CaseTest supply m_env, which sets the
 * time zone or pins the clock; this has to happen before at() reads a date or the function under
 * test asks for now. Two ways of measuring run side by side: fixed lengths, where a day is 24
 * hours, and calendar units, which follow the wall clock. The Europe/Berlin rows are there to tell
 * them apart, since days with a clock change last 23 or 25 hours.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/QBDateCalendar.h"
#include "foundation/QBDateTestSupport.h"

using QBDateTesting::at;
using QBDateTesting::CaseName;
using QBDateTesting::Environment;
namespace Cal = QBDateCalendar;

namespace {

using QBDateTesting::PrintTo;

// ---- Arithmetic ----

struct ShiftCase {
    const char* name;
    // Null in the rows that need no particular zone; the daylight-saving rows name one.
    const char* zone;
    const char* date;
    // A plain function pointer, so the functions in this table must all keep this signature.
    QDateTime (*shift)(const QDateTime&, qint64);
    // May be negative: adding -15 days to 15 May gives 30 April.
    qint64 amount;
    const char* expected;
};

// In Berlin, noon on 2024-03-30 is 11:00 UTC. One fixed day later it is 11:00 UTC again, but
// summer time has begun and the clock reads 13:00. Going back from noon on 2024-10-27 crosses the
// autumn change and gives 13:00 too. One hour after 01:30 on 2024-03-31 is 03:30, because 02:30
// does not exist that night.
const ShiftCase kShiftCases[] = {
    {"AddDays", nullptr, "2024-05-15 14:30", Cal::dateByAddingDays, 2, "2024-05-17 14:30"},
    {"AddNegativeDays", nullptr, "2024-05-15 14:30", Cal::dateByAddingDays, -15,
     "2024-04-30 14:30"},
    {"SubtractDays", nullptr, "2024-03-01 00:00", Cal::dateBySubtractingDays, 1,
     "2024-02-29 00:00"},
    {"AddHours", nullptr, "2024-05-15 22:30", Cal::dateByAddingHours, 3, "2024-05-16 01:30"},
    {"SubtractHours", nullptr, "2024-05-15 01:30", Cal::dateBySubtractingHours, 3,
     "2024-05-14 22:30"},
    {"AddMinutes", nullptr, "2024-05-15 14:30", Cal::dateByAddingMinutes, 90, "2024-05-15 16:00"},
    {"SubtractMinutes", nullptr, "2024-01-01 00:10", Cal::dateBySubtractingMinutes, 20,
     "2023-12-31 23:50"},
    // A day is 86,400 s even when the wall clock jumps.
    {"AddDayAcrossSpringForward", "Europe/Berlin", "2024-03-30 12:00", Cal::dateByAddingDays, 1,
     "2024-03-31 13:00"},
    {"SubtractDayAcrossFallBack", "Europe/Berlin", "2024-10-27 12:00", Cal::dateBySubtractingDays,
     1, "2024-10-26 13:00"},
    {"AddHoursAcrossSpringForward", "Europe/Berlin", "2024-03-31 01:30", Cal::dateByAddingHours, 1,
     "2024-03-31 03:30"},
};

using QBDateCalendarShiftTest = QBDateTesting::CaseTest<ShiftCase>;

TEST_P(QBDateCalendarShiftTest, MovesByFixedLengths) {
    const ShiftCase& c = GetParam();
    // The zone comes first: at() reads both texts as local times, so setting it later would
    // compare other instants.
    m_env.useTimeZone(c.zone);
    EXPECT_EQ(c.shift(at(c.date), c.amount), at(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarShiftTest, ::testing::ValuesIn(kShiftCases),
                         CaseName());

struct FromNowCase {
    const char* name;
    // Called in the test body, after the clock is pinned. A ready-made date in the table would be
    // computed before that, from the real time.
    std::function<QDateTime()> make;
    const char* expected;
};

// Now is 2024-05-15 14:30.
const FromNowCase kFromNowCases[] = {
    {"DaysFromNow", [] { return Cal::dateWithDaysFromNow(3); }, "2024-05-18 14:30"},
    {"DaysBeforeNow", [] { return Cal::dateWithDaysBeforeNow(15); }, "2024-04-30 14:30"},
    {"Tomorrow", [] { return Cal::dateTomorrow(); }, "2024-05-16 14:30"},
    {"Yesterday", [] { return Cal::dateYesterday(); }, "2024-05-14 14:30"},
    {"HoursFromNow", [] { return Cal::dateWithHoursFromNow(10); }, "2024-05-16 00:30"},
    {"HoursBeforeNow", [] { return Cal::dateWithHoursBeforeNow(15); }, "2024-05-14 23:30"},
    {"MinutesFromNow", [] { return Cal::dateWithMinutesFromNow(45); }, "2024-05-15 15:15"},
    {"MinutesBeforeNow", [] { return Cal::dateWithMinutesBeforeNow(31); }, "2024-05-15 13:59"},
};

using QBDateCalendarFromNowTest = QBDateTesting::CaseTest<FromNowCase>;

TEST_P(QBDateCalendarFromNowTest, CountsFromTheClock) {
    m_env.pinNow("2024-05-15 14:30");
    EXPECT_EQ(GetParam().make(), at(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarFromNowTest, ::testing::ValuesIn(kFromNowCases),
                         CaseName());

// ---- Questions about one date against now ----

struct NowPredicateCase {
    const char* name;
    // Held per row because the New Year case needs a different clock from the others.
    const char* now;
    const char* date;
    bool (*predicate)(const QDateTime&);
    bool expected;
};

// Wednesday 2024-05-15 14:30 lies in ISO week 20 (Monday 05-13 to Sunday 05-19).
constexpr const char* kNow = "2024-05-15 14:30";

// Many rows sit right at a boundary, to show that calendar fields decide and not elapsed time:
// midnight on 05-16 is tomorrow although it is only 9.5 hours after now. Weeks need both number
// and year. 2025-05-14 is also in week 20 but is not this week, while 2024-12-31 and 2025-01-01
// share ISO week 1 of 2025 although their calendar years differ. A date equal to now is neither
// future nor past.
const NowPredicateCase kNowPredicateCases[] = {
    {"TodayAtMidnight", kNow, "2024-05-15 00:00", Cal::isToday, true},
    {"TodayLastSecond", kNow, "2024-05-15 23:59:59", Cal::isToday, true},
    {"NotTodayYesterday", kNow, "2024-05-14 23:59:59", Cal::isToday, false},
    {"Tomorrow", kNow, "2024-05-16 00:00", Cal::isTomorrow, true},
    {"NotTomorrowTwoDays", kNow, "2024-05-17 00:00", Cal::isTomorrow, false},
    {"Yesterday", kNow, "2024-05-14 00:00", Cal::isYesterday, true},
    {"NotYesterdayTwoDays", kNow, "2024-05-13 23:59", Cal::isYesterday, false},
    {"ThisWeekMonday", kNow, "2024-05-13 00:00", Cal::isThisWeek, true},
    {"ThisWeekSunday", kNow, "2024-05-19 23:59", Cal::isThisWeek, true},
    {"NotThisWeekPreviousSunday", kNow, "2024-05-12 23:59", Cal::isThisWeek, false},
    {"NotThisWeekSameWeekNumberNextYear", kNow, "2025-05-14 14:30", Cal::isThisWeek, false},
    {"ThisWeekAcrossNewYear", "2024-12-31 10:00", "2025-01-01 10:00", Cal::isThisWeek, true},
    {"NextWeek", kNow, "2024-05-20 09:00", Cal::isNextWeek, true},
    {"NotNextWeek", kNow, "2024-05-19 09:00", Cal::isNextWeek, false},
    {"LastWeek", kNow, "2024-05-06 09:00", Cal::isLastWeek, true},
    {"NotLastWeek", kNow, "2024-05-13 09:00", Cal::isLastWeek, false},
    {"ThisMonth", kNow, "2024-05-01 00:00", Cal::isThisMonth, true},
    {"NotThisMonthPreviousDay", kNow, "2024-04-30 23:59", Cal::isThisMonth, false},
    {"NotThisMonthOtherYear", kNow, "2023-05-15 14:30", Cal::isThisMonth, false},
    {"ThisYear", kNow, "2024-01-01 00:00", Cal::isThisYear, true},
    {"NotThisYear", kNow, "2023-12-31 23:59", Cal::isThisYear, false},
    {"NextYear", kNow, "2025-01-01 00:00", Cal::isNextYear, true},
    {"NotNextYear", kNow, "2026-01-01 00:00", Cal::isNextYear, false},
    {"LastYear", kNow, "2023-12-31 23:59", Cal::isLastYear, true},
    {"NotLastYear", kNow, "2024-01-01 00:00", Cal::isLastYear, false},
    {"InFuture", kNow, "2024-05-15 14:30:01", Cal::isInFuture, true},
    {"NowIsNotInFuture", kNow, "2024-05-15 14:30", Cal::isInFuture, false},
    {"InPast", kNow, "2024-05-15 14:29:59", Cal::isInPast, true},
    {"NowIsNotInPast", kNow, "2024-05-15 14:30", Cal::isInPast, false},
    {"SaturdayIsWeekend", kNow, "2024-05-18 12:00", Cal::isTypicallyWeekend, true},
    {"SundayIsWeekend", kNow, "2024-05-19 12:00", Cal::isTypicallyWeekend, true},
    {"FridayIsNotWeekend", kNow, "2024-05-17 23:59", Cal::isTypicallyWeekend, false},
    {"MondayIsWorkday", kNow, "2024-05-13 00:00", Cal::isTypicallyWorkday, true},
    {"SundayIsNotWorkday", kNow, "2024-05-19 00:00", Cal::isTypicallyWorkday, false},
};

using QBDateCalendarNowPredicateTest = QBDateTesting::CaseTest<NowPredicateCase>;

TEST_P(QBDateCalendarNowPredicateTest, Answers) {
    const NowPredicateCase& c = GetParam();
    // Must come before the predicate runs, since the predicates take only the date and get now
    // from the clock.
    m_env.pinNow(c.now);
    EXPECT_EQ(c.predicate(at(c.date)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarNowPredicateTest,
                         ::testing::ValuesIn(kNowPredicateCases), CaseName());

// ---- Questions about two dates ----

struct PairPredicateCase {
    const char* name;
    const char* date;
    const char* other;
    // The first argument is the date asked about: isEarlierThanDate(date, other) is true when date
    // comes before other.
    bool (*predicate)(const QDateTime&, const QDateTime&);
    bool expected;
};

// Distance in time does not matter for the calendar rows. The first pair is a second short of 24
// hours apart and counts as the same day; the second pair is one second apart and does not. The
// week rows do the same across the midnight from Sunday to Monday. For equal dates both
// comparisons are false, so neither is the plain negation of the other.
const PairPredicateCase kPairPredicateCases[] = {
    {"SameDayDifferentTimes", "2024-05-15 00:00", "2024-05-15 23:59:59",
     Cal::isEqualToDateIgnoringTime, true},
    {"NextDay", "2024-05-15 23:59:59", "2024-05-16 00:00", Cal::isEqualToDateIgnoringTime, false},
    {"SameDayOtherYear", "2024-05-15 12:00", "2023-05-15 12:00", Cal::isEqualToDateIgnoringTime,
     false},
    {"SameIsoWeek", "2024-05-13 00:00", "2024-05-19 23:59", Cal::isSameWeekAsDate, true},
    {"AdjacentIsoWeeks", "2024-05-19 23:59", "2024-05-20 00:00", Cal::isSameWeekAsDate, false},
    {"SameWeekNumberOtherYear", "2024-05-15 12:00", "2025-05-14 12:00", Cal::isSameWeekAsDate,
     false},
    {"SameMonth", "2024-05-01 00:00", "2024-05-31 23:59", Cal::isSameMonthAsDate, true},
    {"SameMonthOtherYear", "2024-05-01 00:00", "2023-05-01 00:00", Cal::isSameMonthAsDate, false},
    {"SameYear", "2024-01-01 00:00", "2024-12-31 23:59", Cal::isSameYearAsDate, true},
    {"OtherYear", "2024-01-01 00:00", "2023-12-31 23:59", Cal::isSameYearAsDate, false},
    {"Earlier", "2024-05-15 14:29:59", "2024-05-15 14:30", Cal::isEarlierThanDate, true},
    {"NotEarlierWhenLater", "2024-05-15 14:30:01", "2024-05-15 14:30", Cal::isEarlierThanDate,
     false},
    {"Later", "2024-05-15 14:30:01", "2024-05-15 14:30", Cal::isLaterThanDate, true},
    {"NotLaterWhenEarlier", "2024-05-15 14:29:59", "2024-05-15 14:30", Cal::isLaterThanDate, false},
    {"EqualIsNotEarlier", "2024-05-15 14:30", "2024-05-15 14:30", Cal::isEarlierThanDate, false},
    {"EqualIsNotLater", "2024-05-15 14:30", "2024-05-15 14:30", Cal::isLaterThanDate, false},
};

using QBDateCalendarPairPredicateTest = QBDateTesting::CaseTest<PairPredicateCase>;

TEST_P(QBDateCalendarPairPredicateTest, Answers) {
    const PairPredicateCase& c = GetParam();
    EXPECT_EQ(c.predicate(at(c.date), at(c.other)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarPairPredicateTest,
                         ::testing::ValuesIn(kPairPredicateCases), CaseName());

// The two values show different wall-clock times for one instant, so a comparison of date and time
// fields would wrongly order them. Both argument orders are tried to catch a one-sided mistake.
TEST(QBDateCalendarCompareTest, EqualInstantsInDifferentZonesAreNeitherEarlierNorLater) {
    Environment env;
    const QDateTime local = at("2024-05-15 14:30");
    const QDateTime utc = local.toUTC();
    EXPECT_FALSE(Cal::isEarlierThanDate(local, utc));
    EXPECT_FALSE(Cal::isLaterThanDate(local, utc));
    EXPECT_FALSE(Cal::isEarlierThanDate(utc, local));
    EXPECT_FALSE(Cal::isLaterThanDate(utc, local));
}

// ---- Components ----

struct ComponentCase {
    const char* name;
    const char* date;
    // The week is an ISO week starting on Monday, but weekday counts from Sunday = 1 to Saturday =
    // 7, so Wednesday 2024-05-15 is 4. nthWeekday tells which occurrence of that weekday in the
    // month it is: day 15 is the third, as (15 - 1) / 7 + 1 = 3 in whole numbers.
    int hour, minute, seconds, day, month, week, weekday, nthWeekday, year;
};

// Year and week must not be read as a pair. 2024-12-31 has year 2024 but week 1, which belongs to
// 2025, and 2021-01-03 has year 2021 but week 53, which belongs to 2020.
const ComponentCase kComponentCases[] = {
    {"MidMay", "2024-05-15 14:30:05", 14, 30, 5, 15, 5, 20, 4, 3, 2024},
    {"NewYearsEveInIsoWeekOne", "2024-12-31 23:59:59", 23, 59, 59, 31, 12, 1, 3, 5, 2024},
    {"SundayInIsoWeek53", "2021-01-03 00:00:00", 0, 0, 0, 3, 1, 53, 1, 1, 2021},
    {"FirstSaturday", "2024-06-01 08:00:00", 8, 0, 0, 1, 6, 22, 7, 1, 2024},
    {"LeapDay", "2024-02-29 12:00:00", 12, 0, 0, 29, 2, 9, 5, 5, 2024},
};

using QBDateCalendarComponentTest = QBDateTesting::CaseTest<ComponentCase>;

TEST_P(QBDateCalendarComponentTest, ReadsLocalComponents) {
    const ComponentCase& c = GetParam();
    const QDateTime date = at(c.date);
    // The same instant handed over in UTC reads the same.
    for (const QDateTime& d : {date, date.toUTC()}) {
        EXPECT_EQ(Cal::hour(d), c.hour);
        EXPECT_EQ(Cal::minute(d), c.minute);
        EXPECT_EQ(Cal::seconds(d), c.seconds);
        EXPECT_EQ(Cal::day(d), c.day);
        EXPECT_EQ(Cal::month(d), c.month);
        EXPECT_EQ(Cal::week(d), c.week);
        EXPECT_EQ(Cal::weekday(d), c.weekday);
        EXPECT_EQ(Cal::nthWeekday(d), c.nthWeekday);
        EXPECT_EQ(Cal::year(d), c.year);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarComponentTest, ::testing::ValuesIn(kComponentCases),
                         CaseName());

TEST(QBDateCalendarNearestHourTest, RoundsNowToTheNearestHour) {
    Environment env;
    // Half an hour rounds up, as if 30 minutes were added and the hour then read: 14:29:59 becomes
    // 14:59:59 and gives 14, 14:30 becomes 15:00 and gives 15. At 23:45 the result wraps to 0, the
    // first hour of the next day, and the date is lost.
    const struct {
        const char* now;
        int expected;
    } cases[] = {
        {"2024-05-15 14:00", 14},
        {"2024-05-15 14:29:59", 14},
        {"2024-05-15 14:30", 15},
        {"2024-05-15 23:45", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        env.pinNow(c.now);
        EXPECT_EQ(Cal::nearestHour(), c.expected);
    }
}

TEST(QBDateCalendarStartOfDayTest, ClearsTheTime) {
    Environment env;
    // The last row is given in UTC on 14 May but expects midnight on the 15th. The day is
    // therefore the local one, and the row relies on Environment's default zone being at least
    // four hours ahead of UTC.
    const struct {
        QDateTime date;
        QDateTime expected;
    } cases[] = {
        {at("2024-05-15 14:30:59"), at("2024-05-15 00:00")},
        {at("2024-05-15 00:00"), at("2024-05-15 00:00")},
        {QDateTime(QDate(2024, 5, 14), QTime(20, 0), Qt::UTC), at("2024-05-15 00:00")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cal::dateAtStartOfDay(c.date), c.expected);
    }
}

struct OffsetCase {
    const char* name;
    const char* zone;
    // The start of the span. Rows list it before date so that they read from start to end, while
    // the call takes date first.
    const char* other;
    const char* date;
    Cal::Components expected;
};

// Leaves weekday and weekdayOrdinal at the struct's own defaults; the test compares those two with
// 0 directly.
Cal::Components components(int year, int month, int week, int day, int hour, int minute,
                           int second) {
    Cal::Components c;
    c.year = year;
    c.month = month;
    c.week = week;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

// EveryUnit, traced: 2023-01-01 plus one year and two months is 2024-03-01, the nine days left
// make one week and two days, and 03:04:05 remains. Backwards swaps the two dates and flips each
// sign. In MonthEnd, 31 January plus one month is held at 29 February, so one more day reaches 1
// March. Noon to noon across the Berlin change is one day and no hours, although only 23 hours
// pass.
const OffsetCase kOffsetCases[] = {
    {"Equal", nullptr, "2024-05-15 14:30", "2024-05-15 14:30", components(0, 0, 0, 0, 0, 0, 0)},
    {"TenDaysIsAWeekAndThreeDays", nullptr, "2024-05-01 00:00", "2024-05-11 00:00",
     components(0, 0, 1, 3, 0, 0, 0)},
    {"EveryUnit", nullptr, "2023-01-01 00:00:00", "2024-03-10 03:04:05",
     components(1, 2, 1, 2, 3, 4, 5)},
    {"Backwards", nullptr, "2024-03-10 03:04:05", "2023-01-01 00:00:00",
     components(-1, -2, -1, -2, -3, -4, -5)},
    {"MonthEnd", nullptr, "2024-01-31 00:00", "2024-03-01 00:00", components(0, 1, 0, 1, 0, 0, 0)},
    {"LessThanADay", nullptr, "2024-05-15 23:00", "2024-05-16 01:30",
     components(0, 0, 0, 0, 2, 30, 0)},
    {"CalendarDayAcrossSpringForward", "Europe/Berlin", "2024-03-30 12:00", "2024-03-31 12:00",
     components(0, 0, 0, 1, 0, 0, 0)},
};

using QBDateCalendarOffsetTest = QBDateTesting::CaseTest<OffsetCase>;

TEST_P(QBDateCalendarOffsetTest, LargerUnitsFirst) {
    const OffsetCase& c = GetParam();
    m_env.useTimeZone(c.zone);
    // The result is positive when the first argument is the later date.
    const Cal::Components actual = Cal::componentsWithOffsetFromDate(at(c.date), at(c.other));
    EXPECT_EQ(actual.year, c.expected.year);
    EXPECT_EQ(actual.month, c.expected.month);
    EXPECT_EQ(actual.week, c.expected.week);
    EXPECT_EQ(actual.day, c.expected.day);
    EXPECT_EQ(actual.hour, c.expected.hour);
    EXPECT_EQ(actual.minute, c.expected.minute);
    EXPECT_EQ(actual.second, c.expected.second);
    // These two fields do not describe a span, so they are expected to stay 0 in all rows.
    EXPECT_EQ(actual.weekday, 0);
    EXPECT_EQ(actual.weekdayOrdinal, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarOffsetTest, ::testing::ValuesIn(kOffsetCases),
                         CaseName());

// ---- Differences ----

struct DifferenceCase {
    const char* name;
    const char* zone;
    const char* date;
    const char* other;
    // This and the next two are positive when date is later than other, the opposite sign of
    // distanceInDays.
    qint64 minutesAfter;
    qint64 hoursAfter;
    // Full 24-hour days, not calendar days.
    qint64 daysAfter;
    qint64 distanceInDays;  // from date to other, in calendar days
};

// Three days less a minute is 4,319 minutes, 71 full hours and 2 full days. distanceInDays is 2
// there as well, so it counts completed days and not midnights passed, of which there are three.
// The leap year has 366 * 1,440 = 527,040 minutes. Noon to noon in Berlin lasts 23 hours in
// spring, giving 0 fixed days but a distance of 1; in autumn it lasts 25 hours, and both count one
// day.
const DifferenceCase kDifferenceCases[] = {
    {"Same", nullptr, "2024-05-15 14:30", "2024-05-15 14:30", 0, 0, 0, 0},
    {"TwoAndAHalfMinutesLater", nullptr, "2024-05-15 14:32:30", "2024-05-15 14:30", 2, 0, 0, 0},
    {"TwoAndAHalfMinutesEarlier", nullptr, "2024-05-15 14:30", "2024-05-15 14:32:30", -2, 0, 0, 0},
    {"ThreeDaysLessAMinuteEarlier", nullptr, "2024-05-15 14:30", "2024-05-18 14:29", -4319, -71, -2,
     2},
    {"ThreeDaysLessAMinuteLater", nullptr, "2024-05-18 14:29", "2024-05-15 14:30", 4319, 71, 2, -2},
    {"LeapYear", nullptr, "2023-05-15 00:00", "2024-05-15 00:00", -527040, -8784, -366, 366},
    {"SpringForwardDay", "Europe/Berlin", "2024-03-30 12:00", "2024-03-31 12:00", -1380, -23, 0, 1},
    {"FallBackDay", "Europe/Berlin", "2024-10-26 12:00", "2024-10-27 12:00", -1500, -25, -1, 1},
};

using QBDateCalendarDifferenceTest = QBDateTesting::CaseTest<DifferenceCase>;

TEST_P(QBDateCalendarDifferenceTest, FixedUnitsTruncateTowardZero) {
    const DifferenceCase& c = GetParam();
    m_env.useTimeZone(c.zone);
    const QDateTime date = at(c.date);
    const QDateTime other = at(c.other);
    EXPECT_EQ(Cal::minutesAfterDate(date, other), c.minutesAfter);
    // The exact negative holds only because parts are dropped toward zero: 2.5 minutes gives 2 one
    // way and -2 the other. Rounding down would give 2 and -3.
    EXPECT_EQ(Cal::minutesBeforeDate(date, other), -c.minutesAfter);
    EXPECT_EQ(Cal::hoursAfterDate(date, other), c.hoursAfter);
    EXPECT_EQ(Cal::hoursBeforeDate(date, other), -c.hoursAfter);
    EXPECT_EQ(Cal::daysAfterDate(date, other), c.daysAfter);
    EXPECT_EQ(Cal::daysBeforeDate(date, other), -c.daysAfter);
    // Measured from date to other, so a later other gives a positive number.
    EXPECT_EQ(Cal::distanceInDaysToDate(date, other), c.distanceInDays);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateCalendarDifferenceTest, ::testing::ValuesIn(kDifferenceCases),
                         CaseName());

}  // namespace
