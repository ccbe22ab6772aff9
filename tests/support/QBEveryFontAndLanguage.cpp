/*
 * Runs a test body four times, in en and then zh_CN, first with the platform's font and then with
 * a CJK one, and checks two-line rows.
 */
#include "support/QBEveryFontAndLanguage.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include <optional>

#include "support/QBCjkFontScope.h"
#include "support/QBTestSupport.h"

namespace QBTest {

QString FontAndLanguage::name() const {
    return cjk ? language + QStringLiteral("-cjk") : language;
}

void inEveryFontAndLanguage(const std::function<void(const FontAndLanguage&)>& body) {
    for (const bool cjk : {false, true}) {
        // Lives outside the language loop, so both languages share one font switch, undone when
        // this pass ends.
        std::optional<CjkFontScope> font;
        if (cjk) {
            font.emplace();
        }
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
            const FontAndLanguage run{cjk, language};
            SCOPED_TRACE(run.name().toStdString());
            LanguageScope scope(language);
            body(run);
        }
    }
}

// Both labels must be direct children of row, because geometry() is in the parent's coordinates.
void expectLinesFit(const QWidget& row, const QLabel& upper, const QLabel& lower) {
    EXPECT_GE(upper.height(), QFontMetrics(upper.font()).height());
    EXPECT_GE(lower.height(), QFontMetrics(lower.font()).height());
    EXPECT_LE(upper.geometry().bottom(), lower.geometry().top());
    EXPECT_TRUE(row.rect().contains(upper.geometry()));
    EXPECT_TRUE(row.rect().contains(lower.geometry()));
}

}  // namespace QBTest
