/*
 * Chooses the wording for a date by measuring it against QBClock's current time, then formats
 * whatever part of the date the wording needs. The text functions return the empty text for an
 * invalid date, then try their cases in order, so a later case relies on the earlier ones having
 * returned. Social texts are formatted in the C locale, while the others go through Formatter and
 * follow the current locale. Numeric time stamps first become dates in one conversion function,
 * which also decides between seconds and milliseconds.
 */
#include "foundation/QBDateText.h"

#include <cmath>
#include <cstdio>

#include "foundation/QBClock.h"
#include "foundation/QBDateCalendar.h"
#include "foundation/QBLocalization.h"

namespace QBDateText {

namespace {

using QBDateCalendar::kSecondsPerDay;
using QBDateCalendar::kSecondsPerHour;
using QBDateCalendar::kSecondsPerMinute;
using QBDateCalendar::kSecondsPerWeek;

constexpr qint64 kSecondsPer30Days = 30 * kSecondsPerDay;
constexpr qint64 kSecondsPer365Days = 365 * kSecondsPerDay;
// Under this many seconds the notice time still names the hour rather than the day.
constexpr qint64 kRecentHoursLimit = 6 * kSecondsPerHour;
// Keeps converted time stamps far inside the range QDateTime and qint64 can hold.
constexpr double kMaxAbsMilliseconds = 1e17;

const QString kSocialMonthDayFormat = QStringLiteral("MM/dd");
const QString kSocialTimeSuffix = QStringLiteral(" HH:mm");
const QString kTimeFormat = QStringLiteral("HH:mm");
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
const QString kDayTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
const QString kMonthDayTimeFormat = QStringLiteral("MM-dd HH:mm");
const QString kChineseMonthDayFormat = QStringLiteral("M月d日");

const QString kWithinAMinute = QStringLiteral("1分钟内");
const QString kMinutesAgo = QStringLiteral("分钟前");
const QString kHoursAgo = QStringLiteral("小时前");
const QString kDaysAgo = QStringLiteral("天前");
const QString kYearsAgo = QStringLiteral("年前");
const QString kTodayPrefix = QStringLiteral("今天 ");
const QString kYesterdayPrefix = QStringLiteral("昨天 ");
const QString kYesterdayTightPrefix = QStringLiteral("昨天");

// Social times carry only digits, so they use the C locale: the same text in every locale.
QString socialFormat(const QDateTime& localDate, const QString& format) {
    // An empty format means there is no date part: yesterday and weekday texts without a time
    // consist of the word alone.
    return format.isEmpty() ? QString() : QLocale::c().toString(localDate, format);
}

QString currentLocaleFormat(const QDateTime& date, const QString& format) {
    return dateFormatterWithFormat(format).toString(date);
}

// Qt numbers days 1 (Monday) to 7 (Sunday). The remainder turns Sunday into 0, so a Sunday starts
// its own week, while a Wednesday (3) goes back three days.
QDate startOfSundayWeek(const QDate& day) {
    return day.addDays(-(day.dayOfWeek() % 7));
}

// A quotient rounded the way "%.f" rounds (to nearest, ties to even).
QString rounded(double value) {
    // Large enough for the callers: they pass fewer than 60 minutes, 24 hours or 30 days, or a
    // count of years, and a qint64 of milliseconds spans less than 3e8 years.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.f", value);
    return QString::fromLatin1(buffer);
}

qint64 floorDiv(qint64 value, qint64 divisor) {
    const qint64 quotient = value / divisor;
    // C++ division truncates toward zero, so -1 / 3600000 is 0. The correction makes it -1, which
    // keeps a moment just before a boundary out of the hour after it.
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

Formatter::Formatter(QLocale locale, QString format)
    : m_locale(std::move(locale)), m_format(std::move(format)) {}

QString Formatter::toString(const QDateTime& date) const {
    if (m_format.isEmpty() || !date.isValid()) {
        return QString();
    }
    // Converts to local time here, so callers may pass a date in any time zone.
    return m_locale.toString(date.toLocalTime(), m_format);
}

QDateTime Formatter::fromString(const QString& text) const {
    return m_locale.toDateTime(text, m_format);
}

Formatter dateFormatter() {
    return Formatter(QLocale(), QString());
}

Formatter dateFormatterWithFormat(const QString& format) {
    return Formatter(QLocale(), format);
}

Formatter defaultDateFormatter() {
    return dateFormatterWithFormat(kDefaultDateFormat);
}

QString formatSocialShortTime(const QDateTime& date) {
    return formatSocialTimeByAddingTime(date, false);
}

QString formatSocialLongTime(const QDateTime& date) {
    return formatSocialTimeByAddingTime(date, true);
}

QString formatSocialTimeByAddingTime(const QDateTime& date, bool addTime) {
    return formatSocialTimeByAddingTime(date, addTime, kSocialTodayFormat, kSocialOtherYearFormat);
}

QString formatSocialTimeByAddingTime(const QDateTime& date, bool addTime,
                                     const QString& todayFormat, const QString& otherYearFormat) {
    if (!date.isValid()) {
        return QString();
    }
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QDate today = QBClock::now().date();
    // Returns before addTime is looked at, because today's default format is already a time and a
    // suffix would show it twice.
    if (day == today) {
        return socialFormat(local, todayFormat);
    }

    QString dayWord;
    QString weekdayWord;
    QString format;
    // Tested before the week and the year, so on 1 January the date 31 December is still
    // yesterday, although its year and perhaps its week differ.
    if (day == today.addDays(-1)) {
        dayWord = QBLocalized(kYesterdayKey);
    } else if (day.year() == today.year() && startOfSundayWeek(day) == startOfSundayWeek(today)) {
        // Whole weeks, not week numbers: the first days of January can share a week number
        // with the last week of the same year.
        weekdayWord = getWeekdayWithDate(local);
    } else if (day.year() == today.year()) {
        format = kSocialMonthDayFormat;
    } else {
        format = otherYearFormat;
    }
    if (addTime) {
        // For yesterday and weekdays the format is still empty here, so it becomes the time alone,
        // and its leading space separates it from the word.
        format += kSocialTimeSuffix;
    }
    // At most one of the two words is set. With addTime, 7 March of this year has neither and
    // gives "03/07 09:05".
    return dayWord + weekdayWord + socialFormat(local, format);
}

QString minuteDescription(const QDateTime& date) {
    if (!date.isValid()) {
        return QString();
    }
    const QDateTime local = date.toLocalTime();
    const QDateTime now = QBClock::now();
    const QDateTime dayStart = dateWithOutTime(local);
    const QDateTime todayStart = dateWithOutTime(now);
    const bool earlierYear = local.date().year() < now.date().year();
    // Used by the yesterday and weekday cases, so on 1 January the yesterday word is followed by
    // the full date of 31 December, not just the time.
    const QString& timeFormat = earlierYear ? kDayTimeFormat : kTimeFormat;

    if (dayStart.date() == todayStart.date()) {
        return currentLocaleFormat(local, kTimeFormat);
    }
    // Real seconds between the day starts: a 23- or 25-hour day is not "yesterday" here.
    const qint64 distance = dayStart.secsTo(todayStart);
    if (distance == kSecondsPerDay) {
        return QBLocalized(kYesterdayKey) + u' ' + currentLocaleFormat(local, timeFormat);
    }
    // With 24-hour days, seven days ago is exactly 604,800 s and falls through to a date, so a
    // weekday name is not used for the day that shares today's weekday.
    if (distance < kSecondsPerWeek) {
        return getWeekdayWithDate(dayStart) + u' ' + currentLocaleFormat(local, timeFormat);
    }
    if (distance < kSecondsPer365Days) {
        // A span under 365 days can still cross New Year: on 10 January, 20 December is written
        // with its year.
        return currentLocaleFormat(local, earlierYear ? kDayTimeFormat : kMonthDayTimeFormat);
    }
    return currentLocaleFormat(local, kDayTimeFormat);
}

QDateTime dateWithOutTime(const std::optional<QDateTime>& date) {
    // formattedTime passes no date and so gets today's start.
    return QBDateCalendar::dateAtStartOfDay(date ? *date : QBClock::now());
}

QString getWeekdayWithDate(const QDateTime& date) {
    return getWeekdayWithNumber(QBDateCalendar::weekday(date));
}

QString getWeekdayWithNumber(int weekday) {
    if (weekday < 1 || weekday > static_cast<int>(kWeekdayKeys.size())) {
        return QString();
    }
    // The numbers start at 1 and the array at 0, so 1 picks Sunday. The word is looked up on each
    // call, not stored.
    return QBLocalized(kWeekdayKeys[static_cast<size_t>(weekday - 1)]);
}

QString timeIntervalDescription(const QDateTime& date) {
    if (!date.isValid()) {
        return QString();
    }
    // Fractions of a second are kept, and the limits below test this unrounded value. Rounding
    // happens only for display, so 90 s gives 2 minutes (1.5 ties to even) and 3,599 s gives 60
    // minutes rather than 1 hour.
    const double elapsed = static_cast<double>(date.msecsTo(QBClock::now())) / 1000.0;
    if (elapsed < kSecondsPerMinute) {
        return kWithinAMinute;
    }
    if (elapsed < kSecondsPerHour) {
        return rounded(elapsed / kSecondsPerMinute) + kMinutesAgo;
    }
    if (elapsed < kSecondsPerDay) {
        return rounded(elapsed / kSecondsPerHour) + kHoursAgo;
    }
    if (elapsed < kSecondsPer30Days) {
        return rounded(elapsed / kSecondsPerDay) + kDaysAgo;
    }
    if (elapsed < kSecondsPer365Days) {
        return currentLocaleFormat(date, kChineseMonthDayFormat);
    }
    // The quotient is at least 1 here. 500 days is about 1.37 and gives 1 year; 600 days is about
    // 1.64 and gives 2.
    return rounded(elapsed / kSecondsPer365Days) + kYearsAgo;
}

QString formattedDateDescription(const QDateTime& date) {
    if (!date.isValid()) {
        return QString();
    }
    const QDateTime now = QBClock::now();
    // Whole seconds, and the integer divisions below round down: 119 s is 1 minute here, while
    // timeIntervalDescription calls it 2.
    const qint64 elapsed = date.msecsTo(now) / 1000;
    if (elapsed < kSecondsPerMinute) {
        return kWithinAMinute;
    }
    if (elapsed < kSecondsPerHour) {
        return QString::number(elapsed / kSecondsPerMinute) + kMinutesAgo;
    }
    // Comes before the calendar tests, so at 02:00 a date from 23:00 the evening before reads as 3
    // hours ago, not as yesterday.
    if (elapsed < kRecentHoursLimit) {
        return QString::number(elapsed / kSecondsPerHour) + kHoursAgo;
    }
    const QDateTime local = date.toLocalTime();
    if (local.date() == now.date()) {
        return kTodayPrefix + currentLocaleFormat(local, kTimeFormat);
    }
    if (dateWithOutTime(local).secsTo(dateWithOutTime(now)) == kSecondsPerDay) {
        return kYesterdayPrefix + currentLocaleFormat(local, kTimeFormat);
    }
    return currentLocaleFormat(local, kDayTimeFormat);
}

QString formattedTime(const QDateTime& date) {
    if (!date.isValid()) {
        return QString();
    }
    const QDateTime todayStart = dateWithOutTime();
    // Whole hours rounded down, so any time of yesterday counts as before today's start.
    const qint64 hours = floorDiv(todayStart.msecsTo(date), kSecondsPerHour * 1000);
    if (hours >= 0 && hours <= 24) {
        return currentLocaleFormat(date, kTimeFormat);
    }
    // On a 24-hour day, yesterday's first moment is exactly -24 and is included; one millisecond
    // earlier floors to -25 and is shown as a date.
    if (hours >= -24 && hours < 0) {
        return kYesterdayTightPrefix + currentLocaleFormat(date, kTimeFormat);
    }
    return currentLocaleFormat(date, kDayFormat);
}

QString formattedTimeFromTimeInterval(qint64 timeInterval) {
    return formattedTime(
        dateWithTimeIntervalInMilliSecondSince1970(static_cast<double>(timeInterval)));
}

double timeIntervalSince1970InMilliSecond(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch());
}

QDateTime dateWithTimeIntervalInMilliSecondSince1970(double timeInterval) {
    // Must come first: NaN fails every comparison below and would reach llround, which has no
    // defined result for it.
    if (!std::isfinite(timeInterval)) {
        return QDateTime();
    }
    // 1,700,000,000 is below the threshold and is multiplied to 1.7e12 ms, while 1.7e12 is kept as
    // it is. Negative values are below it too, so they count as seconds.
    const double milliseconds =
        timeInterval > kMillisecondsThreshold ? timeInterval : timeInterval * 1000.0;
    // Checked after the scaling, so the limit applies to the milliseconds really used and llround
    // cannot overflow.
    if (std::fabs(milliseconds) > kMaxAbsMilliseconds) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds));
}

}  // namespace QBDateText
