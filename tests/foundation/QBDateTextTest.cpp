/*
 * Checks the texts that QBDateText builds from dates, plus its weekday names, day starts,
 * time-stamp reading and formatters. Most groups are tables: the fixture's Environment pins
 * language and clock, the test parses the case's strings with at() and compares the result with
 * the expected text. Each text function has its own cut-offs and its own idea of yesterday, so the
 * tables sit close to the boundaries and should not be merged. Where a case names a zone, it must
 * be set before the first at(), which reads its string in the current zone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/QBDateTestSupport.h"
#include "foundation/QBDateText.h"

using QBDateTesting::at;
using QBDateTesting::CaseName;
using QBDateTesting::Environment;

namespace {

using QBDateTesting::PrintTo;

// ---- Conversation-list and chat-cell times ----

struct SocialCase {
    // The first match wins: today gives the time, the day before gives Yesterday, the same week
    // and year give the weekday, the same year gives month and day, and the rest give the full
    // date. Yesterday is decided before the year, so 2023-12-31 seen from 2024-01-01 is still
    // Yesterday, while 2024-12-30 seen from 2025-01-02 shares the week but not the year and
    // becomes 2024/12/30.
    const char* name;
    const char* zone;  // nullptr: the home zone
    const char* now;
    const char* date;
    const char* shortText;
    // The short text followed by a space and the time, except for today, where the short text is
    // already the time and both are equal.
    const char* longText;
};

// Wednesday 2024-05-15 14:30 unless a case says otherwise; its Sunday-first week runs from
// Sunday 05-12 to Saturday 05-18.
const SocialCase kSocialCases[] = {
    {"TodayMorning", nullptr, "2024-05-15 14:30", "2024-05-15 09:05", "09:05", "09:05"},
    {"TodayMidnight", nullptr, "2024-05-15 14:30", "2024-05-15 00:00", "00:00", "00:00"},
    {"TodayLaterThanNow", nullptr, "2024-05-15 14:30", "2024-05-15 23:59", "23:59", "23:59"},
    {"YesterdayLastMinute", nullptr, "2024-05-15 14:30", "2024-05-14 23:59", "Yesterday",
     "Yesterday 23:59"},
    {"YesterdayMidnight", nullptr, "2024-05-15 00:10", "2024-05-14 00:00", "Yesterday",
     "Yesterday 00:00"},
    {"EarlierThisWeek", nullptr, "2024-05-15 14:30", "2024-05-13 08:00", "Monday", "Monday 08:00"},
    {"WeekStartsOnSunday", nullptr, "2024-05-15 14:30", "2024-05-12 00:00", "Sunday",
     "Sunday 00:00"},
    {"LaterThisWeek", nullptr, "2024-05-15 14:30", "2024-05-18 23:00", "Saturday",
     "Saturday 23:00"},
    {"SaturdayBeforeThisWeek", nullptr, "2024-05-15 14:30", "2024-05-11 23:59", "05/11",
     "05/11 23:59"},
    {"SameWeekdayOneWeekEarlier", nullptr, "2024-05-15 14:30", "2024-05-08 14:30", "05/08",
     "05/08 14:30"},
    {"NextWeek", nullptr, "2024-05-15 14:30", "2024-05-19 10:00", "05/19", "05/19 10:00"},
    {"EarlierThisYear", nullptr, "2024-05-15 14:30", "2024-01-01 07:08", "01/01", "01/01 07:08"},
    {"PreviousYear", nullptr, "2024-05-15 14:30", "2023-12-31 10:00", "2023/12/31",
     "2023/12/31 10:00"},
    {"NextYear", nullptr, "2024-05-15 14:30", "2025-05-15 14:30", "2025/05/15", "2025/05/15 14:30"},
    {"YesterdayInPreviousYear", nullptr, "2024-01-01 10:00", "2023-12-31 23:00", "Yesterday",
     "Yesterday 23:00"},
    // Thursday 2025-01-02: its week began on Sunday 2024-12-29, in the previous year.
    {"SameWeekButPreviousYear", nullptr, "2025-01-02 10:00", "2024-12-30 09:00", "2024/12/30",
     "2024/12/30 09:00"},
    {"SameWeekEarlyJanuary", nullptr, "2025-01-04 10:00", "2025-01-02 09:00", "Thursday",
     "Thursday 09:00"},
    // Early January and late December of one year may carry equal week numbers.
    {"EarlyJanuaryFromLateDecember", nullptr, "2025-12-30 10:00", "2025-01-02 09:00", "01/02",
     "01/02 09:00"},
    // The day before is 23 hours long; it is still yesterday.
    {"YesterdayAcrossSpringForward", "Europe/Berlin", "2024-04-01 12:00", "2024-03-31 10:00",
     "Yesterday", "Yesterday 10:00"},
    {"TodayAfterSpringForward", "Europe/Berlin", "2024-03-31 12:00", "2024-03-31 03:30", "03:30",
     "03:30"},
};

using QBDateSocialTimeTest = QBDateTesting::CaseTest<SocialCase>;

TEST_P(QBDateSocialTimeTest, ShortAndLongForms) {
    const SocialCase& c = GetParam();
    // Comes before pinNow() and at(), because both parse local times. In the other order, now and
    // date would be instants of the home zone.
    m_env.useTimeZone(c.zone);
    m_env.pinNow(c.now);
    const QDateTime date = at(c.date);
    EXPECT_EQ(QBDateText::formatSocialShortTime(date), QString::fromUtf8(c.shortText));
    EXPECT_EQ(QBDateText::formatSocialLongTime(date), QString::fromUtf8(c.longText));
    // The flag picks between the two forms, so both calls must agree with the functions above.
    EXPECT_EQ(QBDateText::formatSocialTimeByAddingTime(date, false),
              QString::fromUtf8(c.shortText));
    EXPECT_EQ(QBDateText::formatSocialTimeByAddingTime(date, true), QString::fromUtf8(c.longText));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateSocialTimeTest, ::testing::ValuesIn(kSocialCases),
                         CaseName());

struct CustomFormatCase {
    const char* name;
    const char* date;
    // Appends the time to a date or word. It changes nothing for today, whose text is a time
    // already.
    bool addTime;
    const char* expected;
};

const CustomFormatCase kCustomFormatCases[] = {
    {"TodayUsesTodayFormat", "2024-05-15 09:05", false, "9h05"},
    {"TodayIgnoresFlag", "2024-05-15 09:05", true, "9h05"},
    {"OtherYearUsesOtherYearFormat", "2023-02-03 10:00", false, "23.2.3"},
    {"OtherYearWithTime", "2023-02-03 10:00", true, "23.2.3 10:00"},
    {"SameYearKeepsMonthDay", "2024-02-03 10:00", false, "02/03"},
};

using QBDateSocialCustomFormatTest = QBDateTesting::CaseTest<CustomFormatCase>;

TEST_P(QBDateSocialCustomFormatTest, UsesGivenFormats) {
    const CustomFormatCase& c = GetParam();
    m_env.pinNow("2024-05-15 14:30");
    // The h is quoted so that it is printed as a letter instead of being read as an hour field.
    // The today format is not reused for the added time: 2023-02-03 10:00 gives "23.2.3 10:00",
    // not "23.2.3 10h00". Dates of the current year use neither format and stay 02/03.
    EXPECT_EQ(QBDateText::formatSocialTimeByAddingTime(
                  at(c.date), c.addTime, QStringLiteral("H'h'mm"), QStringLiteral("yy.M.d")),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateSocialCustomFormatTest,
                         ::testing::ValuesIn(kCustomFormatCases), CaseName());

TEST(QBDateSocialTimeLanguageTest, WordsComeFromTheCurrentStringTable) {
    Environment env;
    env.pinNow("2024-05-15 14:30");
    // Set after Environment has chosen English; its destructor puts back the language found at the
    // start.
    QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
    const QString yesterday = QBLocalized(QStringLiteral("Yesterday"));
    const QString monday = QBLocalized(QStringLiteral("Monday"));
    // If the lookup fell back to English, the comparisons below would pass without proving that
    // the table is used.
    ASSERT_NE(yesterday, QStringLiteral("Yesterday"));
    EXPECT_EQ(QBDateText::formatSocialLongTime(at("2024-05-14 08:00")),
              yesterday + QStringLiteral(" 08:00"));
    EXPECT_EQ(QBDateText::formatSocialShortTime(at("2024-05-13 08:00")), monday);
}

TEST(QBDateSocialTimeZoneTest, ReadsTheDateInTheLocalZone) {
    Environment env;
    env.pinNow("2024-05-15 14:30");
    // 20:00 UTC on the 14th is 04:00 on the 15th in Shanghai.
    const QDateTime utc(QDate(2024, 5, 14), QTime(20, 0), Qt::UTC);
    // Read in UTC the date would fall on the 14th and give Yesterday, so a bare time shows that
    // both the day and the hour were converted.
    EXPECT_EQ(QBDateText::formatSocialShortTime(utc), QStringLiteral("04:00"));
    EXPECT_EQ(QBDateText::minuteDescription(utc), QStringLiteral("04:00"));
}

TEST(QBDateSocialTimeThreadTest, FormatsFromManyThreadsAtOnce) {
    Environment env;
    env.pinNow("2024-05-15 14:30");
    // The two dates take different branches, a localized word with a time and a full date, so each
    // thread keeps switching between formats.
    const QDateTime yesterday = at("2024-05-14 08:00");
    const QDateTime otherYear = at("2023-05-14 08:00");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (QBDateText::formatSocialLongTime(yesterday) != u"Yesterday 08:00" ||
                    QBDateText::formatSocialShortTime(otherYear) != u"2023/05/14") {
                    // Counted in an atomic and checked once after the joins, so a race shows as
                    // one failure and not as hundreds of messages.
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// ---- Notice-list time ----

struct MinuteCase {
    // Same day gives the time, the day before gives Yesterday, and up to six days back gives the
    // weekday; seven days back gives month and day. Later days also get the weekday, even
    // 2024-06-20, which is 36 days ahead. A date in another year is written in full, after the
    // word if there is one: "Yesterday 2023-12-31 22:00". The calendar year decides this, not
    // elapsed time, so 2023-05-17 shows its year although it is only 364 days back.
    const char* name;
    const char* zone;
    const char* now;
    const char* date;
    const char* expected;
};

const MinuteCase kMinuteCases[] = {
    {"SameDay", nullptr, "2024-05-15 14:30", "2024-05-15 08:05", "08:05"},
    {"SameDayLaterThanNow", nullptr, "2024-05-15 14:30", "2024-05-15 23:59", "23:59"},
    {"Yesterday", nullptr, "2024-05-15 14:30", "2024-05-14 23:10", "Yesterday 23:10"},
    {"FiveDaysAgoSameYear", nullptr, "2024-05-15 14:30", "2024-05-10 09:00", "Friday 09:00"},
    {"SixDaysAgo", nullptr, "2024-05-15 14:30", "2024-05-09 09:00", "Thursday 09:00"},
    {"SevenDaysAgo", nullptr, "2024-05-15 14:30", "2024-05-08 09:00", "05-08 09:00"},
    {"Tomorrow", nullptr, "2024-05-15 14:30", "2024-05-16 09:00", "Thursday 09:00"},
    {"FarFuture", nullptr, "2024-05-15 14:30", "2024-06-20 09:00", "Thursday 09:00"},
    {"EarlierThisYear", nullptr, "2024-05-15 14:30", "2024-01-02 09:00", "01-02 09:00"},
    {"EarlierYearWithin365Days", nullptr, "2024-05-15 14:30", "2023-05-17 09:00",
     "2023-05-17 09:00"},
    {"TwoYearsAgo", nullptr, "2024-05-15 14:30", "2022-05-15 09:00", "2022-05-15 09:00"},
    {"YesterdayPreviousYear", nullptr, "2024-01-01 10:00", "2023-12-31 22:00",
     "Yesterday 2023-12-31 22:00"},
    {"FiveDaysAgoPreviousYear", nullptr, "2024-01-03 10:00", "2023-12-29 18:45",
     "Friday 2023-12-29 18:45"},
    {"YesterdayInBerlin", "Europe/Berlin", "2024-04-02 12:00", "2024-04-01 10:00",
     "Yesterday 10:00"},
    // The 23- and 25-hour days of a daylight-saving change are not exactly one day long.
    {"SpringForwardDay", "Europe/Berlin", "2024-04-01 12:00", "2024-03-31 10:00", "Sunday 10:00"},
    {"FallBackDay", "Europe/Berlin", "2024-10-28 12:00", "2024-10-27 10:00", "Sunday 10:00"},
};

using QBDateMinuteDescriptionTest = QBDateTesting::CaseTest<MinuteCase>;

TEST_P(QBDateMinuteDescriptionTest, Describes) {
    const MinuteCase& c = GetParam();
    m_env.useTimeZone(c.zone);
    m_env.pinNow(c.now);
    // Yesterday here means day starts exactly 24 hours apart. In Berlin, 2024-03-31 lasts 23 hours
    // and 2024-10-27 lasts 25, so each is called Sunday on the following day. The
    // conversation-list texts differ: there 2024-03-31 is Yesterday when seen from 2024-04-01.
    EXPECT_EQ(QBDateText::minuteDescription(at(c.date)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateMinuteDescriptionTest, ::testing::ValuesIn(kMinuteCases),
                         CaseName());

// ---- Relative texts ----

struct IntervalCase {
    const char* name;
    // Negative values lie in the future and share the text for less than a minute.
    qint64 secondsAgo;
    const char* expected;
};

// Now is 2024-05-15 14:30:00.
const IntervalCase kIntervalCases[] = {
    {"Now", 0, "1分钟内"},
    {"InTheFuture", -3600, "1分钟内"},
    {"FiftyNineSeconds", 59, "1分钟内"},
    {"OneMinute", 60, "1分钟前"},
    {"EightyNineSecondsRoundsDown", 89, "1分钟前"},
    {"NinetyOneSecondsRoundsUp", 91, "2分钟前"},
    {"JustUnderAnHourRoundsToSixty", 3599, "60分钟前"},
    {"OneHour", 3600, "1小时前"},
    {"JustUnderADay", 86399, "24小时前"},
    {"OneDay", 86400, "1天前"},
    {"JustUnderThirtyDays", 2591999, "30天前"},
    {"ThirtyDays", 2592000, "4月15日"},
    {"JustUnderAYear", 31535999, "5月16日"},
    {"OneYear", 31536000, "1年前"},
    {"ThreeYears", 3 * 31536000LL, "3年前"},
};

using QBDateTimeIntervalDescriptionTest = QBDateTesting::CaseTest<IntervalCase>;

// The unit is chosen from the raw seconds and the count is rounded afterwards, so a count can
// reach the next unit: 3599 s is still in minutes, 59.98 rounds to 60, and the text says 60
// minutes, not one hour. Likewise 86399 s gives 24 hours and 2591999 s gives 30 days.
TEST_P(QBDateTimeIntervalDescriptionTest, Describes) {
    const IntervalCase& c = GetParam();
    const QDateTime now = at("2024-05-15 14:30:00");
    m_env.pinNow(now);
    // From 30 days up to 365 days the text is the month and day without a year. With 2024-02-29 in
    // between, 31535999 s back from now is 2023-05-16 14:30:01, hence the 16th and not the 15th.
    EXPECT_EQ(QBDateText::timeIntervalDescription(now.addSecs(-c.secondsAgo)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateTimeIntervalDescriptionTest,
                         ::testing::ValuesIn(kIntervalCases), CaseName());

// Below six hours the text is relative, and counts are cut off, not rounded: 119 s is one minute
// and 21599 s is five hours. From six hours on the calendar day decides between today, yesterday
// and the full date, so 23:00 seen from 05:00 the next morning is yesterday. The expected words
// are Chinese although Environment selects English, so these texts do not follow the language
// setting.
struct DateDescriptionCase {
    const char* name;
    const char* now;
    const char* date;
    const char* expected;
};

const DateDescriptionCase kDateDescriptionCases[] = {
    {"Now", "2024-05-15 14:30:00", "2024-05-15 14:30:00", "1分钟内"},
    {"InTheFuture", "2024-05-15 14:30:00", "2024-05-15 18:00:00", "1分钟内"},
    {"FiftyNineSeconds", "2024-05-15 14:30:00", "2024-05-15 14:29:01", "1分钟内"},
    {"SixtySeconds", "2024-05-15 14:30:00", "2024-05-15 14:29:00", "1分钟前"},
    {"WholeMinutesTruncate", "2024-05-15 14:30:00", "2024-05-15 14:28:01", "1分钟前"},
    {"JustUnderAnHour", "2024-05-15 14:30:00", "2024-05-15 13:30:01", "59分钟前"},
    {"OneHour", "2024-05-15 14:30:00", "2024-05-15 13:30:00", "1小时前"},
    {"JustUnderSixHours", "2024-05-15 14:30:00", "2024-05-15 08:30:01", "5小时前"},
    {"SixHoursToday", "2024-05-15 14:30:00", "2024-05-15 08:30:00", "今天 08:30"},
    {"SixHoursYesterday", "2024-05-15 05:00:00", "2024-05-14 23:00:00", "昨天 23:00"},
    {"YesterdayMorning", "2024-05-15 14:30:00", "2024-05-14 00:05:00", "昨天 00:05"},
    {"TwoDaysAgo", "2024-05-15 14:30:00", "2024-05-13 23:59:00", "2024-05-13 23:59"},
    {"PreviousYear", "2024-05-15 14:30:00", "2023-05-15 14:30:00", "2023-05-15 14:30"},
};

using QBDateFormattedDateDescriptionTest = QBDateTesting::CaseTest<DateDescriptionCase>;

TEST_P(QBDateFormattedDateDescriptionTest, Describes) {
    const DateDescriptionCase& c = GetParam();
    m_env.pinNow(c.now);
    EXPECT_EQ(QBDateText::formattedDateDescription(at(c.date)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateFormattedDateDescriptionTest,
                         ::testing::ValuesIn(kDateDescriptionCases), CaseName());

TEST(QBDateFormattedDateDescriptionZoneTest, YesterdayNeedsExactlyOneDayBetweenDayStarts) {
    Environment env;
    env.useTimeZone("Europe/Berlin");
    env.pinNow("2024-04-01 12:00");
    // Berlin's 2024-03-31 begins 23 hours before 2024-04-01, so it does not count as yesterday and
    // gets the full date.
    EXPECT_EQ(QBDateText::formattedDateDescription(at("2024-03-31 10:00")),
              QStringLiteral("2024-03-31 10:00"));
    // The day before that begins 47 hours earlier, 23 plus 24, and does not move up to take the
    // place of yesterday.
    EXPECT_EQ(QBDateText::formattedDateDescription(at("2024-03-30 10:00")),
              QStringLiteral("2024-03-30 10:00"));
}

// Measured from the start of today. The 24 hours before it give the word for yesterday joined to
// the time without a space, and anything earlier gives the date alone. After it, the bare time
// runs past midnight: 00:30 tomorrow, 24.5 hours on, is still "00:30", while 01:00, 25 hours on,
// becomes a date.
struct FormattedTimeCase {
    const char* name;
    const char* date;
    const char* expected;
};

// Now is 2024-05-15 14:30; today started at 00:00.
const FormattedTimeCase kFormattedTimeCases[] = {
    {"StartOfToday", "2024-05-15 00:00:00", "00:00"},
    {"Earlier", "2024-05-15 14:00:00", "14:00"},
    {"Later", "2024-05-15 23:59:59", "23:59"},
    {"TwentyFourHoursAfterStart", "2024-05-16 00:30:00", "00:30"},
    {"TwentyFiveHoursAfterStart", "2024-05-16 01:00:00", "2024-05-16"},
    {"HalfAnHourBeforeStart", "2024-05-14 23:30:00", "昨天23:30"},
    {"OneSecondBeforeStart", "2024-05-14 23:59:59", "昨天23:59"},
    {"StartOfYesterday", "2024-05-14 00:00:00", "昨天00:00"},
    {"JustBeforeYesterday", "2024-05-13 23:59:59", "2024-05-13"},
    {"OtherYear", "2023-05-15 14:30:00", "2023-05-15"},
};

using QBDateFormattedTimeTest = QBDateTesting::CaseTest<FormattedTimeCase>;

TEST_P(QBDateFormattedTimeTest, FromDateAndTimeStamps) {
    const FormattedTimeCase& c = GetParam();
    m_env.pinNow("2024-05-15 14:30");
    const QDateTime date = at(c.date);
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(QBDateText::formattedTime(date), expected);
    // The same instant is passed in milliseconds, about 1.7e12, and then in seconds, about 1.7e9.
    // The size of the number tells the units apart, so the three calls must give one text. The
    // cases have whole seconds, so nothing is lost in the shorter stamp.
    EXPECT_EQ(QBDateText::formattedTimeFromTimeInterval(date.toMSecsSinceEpoch()), expected);
    EXPECT_EQ(QBDateText::formattedTimeFromTimeInterval(date.toSecsSinceEpoch()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateFormattedTimeTest, ::testing::ValuesIn(kFormattedTimeCases),
                         CaseName());

// ---- Weekdays and day starts ----

TEST(QBDateWeekdayTest, NamesForNumbersAndDates) {
    Environment env;
    const struct {
        // Counts from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek(), where 1 is
        // Monday. Numbers outside that range give an empty string.
        int number;
        const char* date;  // a day with that weekday; nullptr for numbers out of range
        const char* expected;
    } cases[] = {
        {0, nullptr, ""},
        {1, "2024-05-12 12:00", "Sunday"},
        {2, "2024-05-13 00:00", "Monday"},
        {3, "2024-05-14 23:59", "Tuesday"},
        {4, "2024-05-15 12:00", "Wednesday"},
        {5, "2024-05-16 12:00", "Thursday"},
        {6, "2024-05-17 12:00", "Friday"},
        {7, "2024-05-18 12:00", "Saturday"},
        {8, nullptr, ""},
        {-1, nullptr, ""},
    };
    for (const auto& c : cases) {
        // The cases run in a plain loop, so the trace is what tells a failure message which one
        // broke.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(QBDateText::getWeekdayWithNumber(c.number), QString::fromLatin1(c.expected));
        if (c.date != nullptr) {
            // The dates include 00:00 and 23:59, where a slip in zone or day start would show the
            // neighbouring weekday.
            EXPECT_EQ(QBDateText::getWeekdayWithDate(at(c.date)), QString::fromLatin1(c.expected));
        }
    }
}

TEST(QBDateWithOutTimeTest, ClearsTheTimeOfDay) {
    Environment env;
    env.pinNow("2024-05-15 14:30:45");
    const struct {
        // No value stands for the current time, here the pinned 14:30:45, so the first case
        // expects the start of that day.
        std::optional<QDateTime> date;
        QDateTime expected;
    } cases[] = {
        {std::nullopt, at("2024-05-15 00:00")},
        {at("2023-02-28 23:59:59"), at("2023-02-28 00:00")},
        {at("2024-05-15 00:00"), at("2024-05-15 00:00")},
        // Read in the local zone: 20:00 UTC is already the next day in Shanghai.
        {QDateTime(QDate(2024, 5, 14), QTime(20, 0), Qt::UTC), at("2024-05-15 00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toString(Qt::ISODate).toStdString());
        const QDateTime start = QBDateText::dateWithOutTime(c.date);
        EXPECT_EQ(start, c.expected);
        // Checked apart from the equality above, which compares instants and would also accept the
        // same moment expressed in another zone.
        EXPECT_EQ(start.time(), QTime(0, 0));
    }
}

// ---- Time stamps ----

struct TimeStampCase {
    const char* name;
    // Values above 1e11 are taken as milliseconds; 1e11 itself and anything below, negative values
    // included, as seconds. So 1e11 becomes 1e14 ms, while 1e11 + 1 stays 100000000001 ms. A
    // fraction of a second survives: .25 adds 250 ms.
    double value;
    qint64 expectedMSecs;
};

const TimeStampCase kTimeStampCases[] = {
    {"MillisecondsOfToday", 1.5e12, 1'500'000'000'000},
    {"SecondsOfToday", 1.5e9, 1'500'000'000'000},
    {"SecondsOf2011", 1.3e9, 1'300'000'000'000},
    {"SecondsWithFraction", 1'500'000'000.25, 1'500'000'000'250},
    {"ThresholdIsSeconds", 1e11, 100'000'000'000'000},
    {"AboveThresholdIsMilliseconds", 1e11 + 1, 100'000'000'001},
    {"Epoch", 0, 0},
    {"BeforeEpochInSeconds", -86400, -86'400'000},
};

using QBDateTimeStampTest = QBDateTesting::CaseTest<TimeStampCase>;

TEST_P(QBDateTimeStampTest, ReadsSecondsOrMilliseconds) {
    const TimeStampCase& c = GetParam();
    const QDateTime date = QBDateText::dateWithTimeIntervalInMilliSecondSince1970(c.value);
    ASSERT_TRUE(date.isValid());
    EXPECT_EQ(date.toMSecsSinceEpoch(), c.expectedMSecs);
    EXPECT_EQ(date.timeSpec(), Qt::LocalTime);
    // The way back gives milliseconds whichever unit came in, so 1.5e9 returns as 1.5e12. Exact
    // equality holds because these whole numbers are far below 2^53, up to which a double
    // represents each integer.
    EXPECT_EQ(QBDateText::timeIntervalSince1970InMilliSecond(date),
              static_cast<double>(c.expectedMSecs));
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateTimeStampTest, ::testing::ValuesIn(kTimeStampCases),
                         CaseName());

TEST(QBDateTimeStampTest, UnreadableValuesGiveNoDate) {
    // Not a number, the infinities and magnitudes beyond a 64-bit count of milliseconds have no
    // matching date. Callers get an invalid QDateTime and can test for it with isValid().
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(QBDateText::dateWithTimeIntervalInMilliSecondSince1970(value).isValid());
    }
}

// ---- Formatters ----

TEST(QBDateFormatterTest, FormatsAndReadsInTheLocalZone) {
    Environment env;
    const QDateTime date = at("2024-05-15 14:30:05");
    const QBDateText::Formatter standard = QBDateText::defaultDateFormatter();
    EXPECT_EQ(standard.format(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(standard.toString(date), QStringLiteral("2024-05-15 14:30:05"));
    EXPECT_EQ(standard.fromString(QStringLiteral("2024-05-15 14:30:05")), date);
    // Text that does not fit the format gives an invalid date, not a partial or guessed one.
    EXPECT_FALSE(standard.fromString(QStringLiteral("15/05/2024")).isValid());
    // 06:30:05 UTC is 14:30:05 in Shanghai.
    EXPECT_EQ(standard.toString(date.toUTC()), QStringLiteral("2024-05-15 14:30:05"));

    // The year, month and day characters are no format fields, so they pass through without
    // quotes, and the single M and d drop leading zeros.
    const QBDateText::Formatter custom =
        QBDateText::dateFormatterWithFormat(QStringLiteral("yyyy年M月d日"));
    EXPECT_EQ(custom.toString(date), QStringLiteral("2024年5月15日"));

    QBDateText::Formatter plain = QBDateText::dateFormatter();
    EXPECT_TRUE(plain.format().isEmpty());
    // With an empty format the result is an empty string, not a default rendering of the date.
    EXPECT_EQ(plain.toString(date), QString());
    // Takes effect on the existing object, so a formatter can be created first and given its
    // format later.
    plain.setFormat(QStringLiteral("HH:mm"));
    EXPECT_EQ(plain.toString(date), QStringLiteral("14:30"));
}

}  // namespace
