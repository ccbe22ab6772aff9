#pragma once

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/QBClock.h"
#include "foundation/QBDate.h"
#include "foundation/QBLocalization.h"
#include "support/QBTestSupport.h"

namespace QBDateTesting {

// The zone the test program runs in; tests that switch zones come back to it.
inline constexpr const char* kHomeZone = "Asia/Shanghai";

// A local date from "yyyy-MM-dd HH:mm" or "yyyy-MM-dd HH:mm:ss", read in the current zone.
inline QDateTime at(const char* text) {
    const QString value = QString::fromLatin1(text);
    const QDateTime date =
        QDateTime::fromString(value, value.size() > 16 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                       : QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_TRUE(date.isValid()) << text;
    return date;
}

// Pins the clock, the language and the zone for one test and puts them back afterwards.
class Environment {
public:
    Environment() : m_language(QBLocalization::shared().language()) {
        QBLocalization::shared().setLanguage(QStringLiteral("en"));
        QBDate::resetForTesting();
    }
    ~Environment() {
        QBClock::resetSource();
        QBDate::resetForTesting();
        QBLocalization::shared().setLanguage(m_language);
        if (m_zoneChanged) {
            QBTest::setTimeZone(kHomeZone);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // nullptr keeps the home zone. Switch before reading any date of the test.
    void useTimeZone(const char* zone) {
        if (zone != nullptr) {
            QBTest::setTimeZone(zone);
            m_zoneChanged = true;
        }
    }

    void pinNow(const QDateTime& now) {
        ASSERT_TRUE(now.isValid());
        QBClock::setSourceForTesting([now] { return now; });
    }
    void pinNow(const char* now) { pinNow(at(now)); }

private:
    QString m_language;
    bool m_zoneChanged = false;
};

// gtest parameter names from a case's name field.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// Failure messages name the case instead of dumping its bytes. gtest finds it through the case
// type's namespace, so each test file brings it in with a using-declaration.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A table-driven test whose cases run in a pinned environment.
template <typename Case>
class CaseTest : public ::testing::TestWithParam<Case> {
protected:
    Environment m_env;
};

}  // namespace QBDateTesting
