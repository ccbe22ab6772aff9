/*
 * Checks that QBBoundedName::shown turns a name of any length into one of at most kMaxCharacters
 * units, without direction controls and other hidden characters, and with combining marks and
 * emoji capped. A table of given and expected names drives the main test, which also feeds each
 * result back in to show that a second pass changes nothing. The last test ties the bound to the
 * size of the pinyin made from a name.
 */
#include <gtest/gtest.h>

#include "foundation/QBBoundedName.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBPinyin.h"

namespace {

QString nameOf(const char* text) {
    return QString::fromUtf8(text);
}

const QString kNameEllipsis = QBBoundedText::kEllipsis;
// U+0301 is the combining acute accent; it attaches to the character before it, so a long run
// piles up on one letter.
const QChar kNameAcute(0x0301);
// U+202E makes the text after it display right to left: "invoice", this character and "gnp.exe"
// would appear as "invoiceexe.png".
const QChar kNameOverride(0x202E);
constexpr qsizetype kNameMax = QBBoundedName::kMaxCharacters;
constexpr qsizetype kNameMarks = QBBoundedName::kMaxMarksPerCharacter;

struct BoundedNameCase {
    const char* name;
    QString given;
    QString shown;
};

// Hostile names seen from members and the directory, and ordinary ones that must stay as they
// are.
QList<BoundedNameCase> nameCases() {
    // In the mixed case the bound is spent on one letter, its marks, the z run and the ellipsis: 1
    // + kNameMarks + (kNameMax - 2 - kNameMarks) + 1 = kNameMax. In the last case 2 * kNameMax
    // units go in and half are hidden; the rest fits exactly, so no ellipsis is expected.
    return {
        {"a plain name stays", nameOf("Alice Chen"), nameOf("Alice Chen")},
        {"a Chinese name stays", nameOf("项目组"), nameOf("项目组")},
        {"a null name stays null", QString(), QString()},
        {"accents a person types stay", nameOf("Nguyễn Thị Ánh"), nameOf("Nguyễn Thị Ánh")},
        {"emoji sequences and flags stay",
         nameOf("Team 👨‍👩‍👧 🇩🇪 🏴󠁧󠁢󠁳󠁣󠁴󠁿"),
         nameOf("Team 👨‍👩‍👧 🇩🇪 🏴󠁧󠁢󠁳󠁣󠁴󠁿")},
        {"a joiner inside a Persian word stays", nameOf("می‌خواهم"),
         nameOf("می‌خواهم")},
        {"30,000 marks alone keep a few and say the rest was cut", QString(30'000, kNameAcute),
         QString(kNameMarks, kNameAcute) + kNameEllipsis},
        {"a letter under 10,000 marks keeps a few", nameOf("Bob") + QString(10'000, kNameAcute),
         nameOf("Bob") + QString(kNameMarks, kNameAcute) + kNameEllipsis},
        {"marks between letters are capped on each",
         nameOf("a") + QString(9, kNameAcute) + nameOf("b") + QString(2, kNameAcute),
         nameOf("a") + QString(kNameMarks, kNameAcute) + nameOf("b") + QString(2, kNameAcute)},
        {"a right-to-left override is left out",
         nameOf("invoice") + kNameOverride + nameOf("gnp.exe"), nameOf("invoicegnp.exe")},
        {"every direction control and mark is left out",
         nameOf("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl"),
         nameOf("abcdefghijkl")},
        {"line breaks, tabs and zero-width spaces are left out",
         nameOf("Ali\nce\t\u200B\u2028Chen"), nameOf("AliceChen")},
        {"a long name keeps its start", QString(100'000, u'x'),
         QString(kNameMax - 1, u'x') + kNameEllipsis},
        {"a name of exactly the bound stays", QString(kNameMax, u'y'), QString(kNameMax, u'y')},
        {"emoji beyond the count are left out", nameOf("😀").repeated(1000),
         nameOf("😀").repeated(QBBoundedName::kMaxEmoji) + kNameEllipsis},
        {"mixed: override, marks and length",
         kNameOverride + nameOf("e") + QString(50, kNameAcute) + QString(5000, u'z'),
         nameOf("e") + QString(kNameMarks, kNameAcute) +
             QString(kNameMax - 1 - 1 - kNameMarks, u'z') + kNameEllipsis},
        {"hidden characters do not count towards the bound",
         QString(QString(kNameOverride) + nameOf("n")).repeated(kNameMax), QString(kNameMax, u'n')},
    };
}

TEST(QBBoundedNameTest, HostileNamesAreCleanedAndBounded) {
    for (const BoundedNameCase& c : nameCases()) {
        SCOPED_TRACE(c.name);
        const QString shown = QBBoundedName::shown(c.given);
        EXPECT_EQ(shown, c.shown);
        // Checked apart from the text, because QString's == treats null and empty as equal.
        EXPECT_EQ(shown.isNull(), c.given.isNull());
        // The bound includes the ellipsis, which is why a long name keeps only kNameMax - 1 of its
        // own units.
        EXPECT_LE(shown.size(), kNameMax);
        // A name kept once is kept as it is: stored names are not cut again on each read.
        EXPECT_EQ(QBBoundedName::shown(shown), shown);
    }
}

TEST(QBBoundedNameTest, AHostileNameLeavesLittleToTransliterate) {
    // The work for a name's search keys follows the bounded name, not what was sent.
    const QString hostile = QString(30'000, kNameAcute);  // 60 KB
    const QString shown = QBBoundedName::shown(hostile);
    EXPECT_LE(shown.size(), kNameMax);
    EXPECT_LE(QBPinyin::transliterate(shown).size(), 4 * kNameMax);
    const QString long_ = nameOf("项目").repeated(20'000);
    // 40,000 characters were given. The factor is looser than above because each Han character
    // turns into a syllable of several Latin letters.
    EXPECT_LE(QBPinyin::transliterate(QBBoundedName::shown(long_)).size(), 8 * kNameMax);
}

}  // namespace
