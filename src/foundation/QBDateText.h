#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// The texts the client shows for dates: the short times of the conversation list and the
// chat cells, the notice list's time, relative "minutes ago" texts, and fixed-format
// formatters. Every function reads the time from QBClock and works in the local time zone.
// None keeps shared mutable state, so all of them may run on any thread.
namespace QBDateText {

inline const QString kYesterdayKey = QStringLiteral("Yesterday");
// String-table keys of the weekdays, Sunday first.
inline const std::array<QString, 7> kWeekdayKeys = {
    QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
    QStringLiteral("Saturday")};

inline const QString kDefaultDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
inline const QString kSocialTodayFormat = QStringLiteral("HH:mm");
inline const QString kSocialOtherYearFormat = QStringLiteral("yyyy/MM/dd");

// Values above this are milliseconds since 1970, anything else seconds. 1e11 ms is early 1973
// and 1e11 s lies past the year 5000, so no real time stamp of either kind is misread.
inline constexpr double kMillisecondsThreshold = 1e11;

// A locale and a Qt date format, applied in the local time zone.
class Formatter {
public:
    Formatter(QLocale locale, QString format);

    const QLocale& locale() const { return m_locale; }
    const QString& format() const { return m_format; }
    void setFormat(const QString& format) { m_format = format; }

    // An empty format gives the empty text.
    QString toString(const QDateTime& date) const;
    // An invalid date when the text does not match the format.
    QDateTime fromString(const QString& text) const;

private:
    QLocale m_locale;
    QString m_format;
};

// The current locale and no format.
Formatter dateFormatter();
Formatter dateFormatterWithFormat(const QString& format);
// "yyyy-MM-dd HH:mm:ss" in the current locale.
Formatter defaultDateFormatter();

// Conversation-list time: "HH:mm" today, else the yesterday word, a weekday name (earlier in
// this Sunday-first week), "MM/dd" (this year) or "yyyy/MM/dd".
QString formatSocialShortTime(const QDateTime& date);
// Chat-cell time: like the short form, with " HH:mm" after every form but today's.
QString formatSocialLongTime(const QDateTime& date);
QString formatSocialTimeByAddingTime(const QDateTime& date, bool addTime);
QString formatSocialTimeByAddingTime(const QDateTime& date, bool addTime,
                                     const QString& todayFormat, const QString& otherYearFormat);

// Notice-list time: "HH:mm" today; "<Yesterday> HH:mm"; "<weekday> HH:mm" within a week;
// "MM-dd HH:mm" within a year; a date of an earlier year always carries "yyyy-MM-dd HH:mm".
QString minuteDescription(const QDateTime& date);

// The start of the date's day; without a date, the start of today.
QDateTime dateWithOutTime(const std::optional<QDateTime>& date = std::nullopt);

QString getWeekdayWithDate(const QDateTime& date);
// The localized weekday for 1 (Sunday) .. 7 (Saturday); the empty text for other numbers.
QString getWeekdayWithNumber(int weekday);

// "1分钟内", "N分钟前", "N小时前", "N天前" (under 30 days), "M月d日" (under 365 days), "N年前".
QString timeIntervalDescription(const QDateTime& date);
// "1分钟内", "N分钟前", "N小时前" (under 6 hours), then "今天 HH:mm", "昨天 HH:mm" or
// "yyyy-MM-dd HH:mm".
QString formattedDateDescription(const QDateTime& date);
// "HH:mm" from today's start up to 24 whole hours later, "昨天HH:mm" for the 24 hours before
// it, "yyyy-MM-dd" otherwise.
QString formattedTime(const QDateTime& date);
// formattedTime of a time stamp in seconds or milliseconds since 1970.
QString formattedTimeFromTimeInterval(qint64 timeInterval);

double timeIntervalSince1970InMilliSecond(const QDateTime& date);
// A local date from seconds or milliseconds since 1970 (see kMillisecondsThreshold); an
// invalid date for values that are not finite or out of range.
QDateTime dateWithTimeIntervalInMilliSecondSince1970(double timeInterval);

}  // namespace QBDateText
