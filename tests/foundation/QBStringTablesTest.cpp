#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <tuple>

#include "foundation/QBLocalization.h"

// Every text a window shows comes from the string tables, in both languages: the two tables
// hold the same keys, the English one holds no Chinese, and every key the sources hand to
// QBLocalized (or write in Chinese) is in both.

namespace {

const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("zh_CN")};

// The main table, or a named one beside it.
QJsonObject table(const QString& language, const QString& name = QString()) {
    QFile file(name.isEmpty() ? QStringLiteral(":/strings/%1.json").arg(language)
                              : QStringLiteral(":/strings/%1/%2.json").arg(name, language));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool hasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) ||
            (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// Chinese literals that are data, not texts of a window: words matched against what servers
// and other programs write, and texts the product writes into what it sends.
struct DataLiteral {
    const char* file;
    const char* text;
};
const DataLiteral kDataLiterals[] = {
    // Mail folders as Chinese servers name them.
    {"mail/QBIMAPProvider.cpp", "草稿箱"},
    {"mail/QBIMAPProvider.cpp", "草稿"},
    {"mail/QBIMAPProvider.cpp", "已发送"},
    {"mail/QBIMAPProvider.cpp", "已发送邮件"},
    {"mail/QBIMAPProvider.cpp", "垃圾箱"},
    {"mail/QBIMAPProvider.cpp", "垃圾邮件"},
    {"mail/QBIMAPProvider.cpp", "已删除"},
    {"mail/QBIMAPProvider.cpp", "已删除邮件"},
    // The default signature in sent mail, and how it is found again.
    {"mail/QBIMAPProvider.h", "发自羽函"},
    {"mail/QBIMAPProvider.h", "发自"},
    {"mail/QBIMAPProvider.h", "羽函"},
    {"server/QBAppSetting.h", "发自羽函"},
    {"storage/QBDatabaseHelper.h", "发自羽函"},
    // Reply and forward prefixes of subjects, as other mail programs write them.
    {"model/mail/QBMailSubject.cpp", "回复"},
    {"model/mail/QBMailSubject.cpp", "答复"},
    {"model/mail/QBMailSubject.cpp", "回覆"},
    {"model/mail/QBMailSubject.cpp", "答覆"},
    {"model/mail/QBMailSubject.cpp", "转发"},
    {"model/mail/QBMailSubject.cpp", "轉發"},
    // The summary lines of a merged record, stored by the server for every receiver.
    {"im/QBIMMessageManager.cpp", "："},
    // Fixed Chinese forms of the date helpers, which no window uses.
    {"foundation/QBDateText.cpp", "M月d日"},
    {"foundation/QBDateText.cpp", "1分钟内"},
    {"foundation/QBDateText.cpp", "分钟前"},
    {"foundation/QBDateText.cpp", "小时前"},
    {"foundation/QBDateText.cpp", "天前"},
    {"foundation/QBDateText.cpp", "年前"},
    {"foundation/QBDateText.cpp", "今天 "},
    {"foundation/QBDateText.cpp", "昨天 "},
    {"foundation/QBDateText.cpp", "昨天"},
};

// A source file without its comments; string and character literals stay as they are.
QString withoutComments(const QString& source) {
    QString out;
    out.reserve(source.size());
    const qsizetype n = source.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            const qsizetype end = source.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == u'R' && i + 1 < n && source[i + 1] == u'"' &&
            (i == 0 || !(source[i - 1].isLetterOrNumber() || source[i - 1] == u'_'))) {
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const qsizetype stop = end < 0 ? n : end + close.size();
            out += source.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && source[j] != c) {
                j += source[j] == u'\\' ? 2 : 1;
            }
            out += source.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

struct SourceFile {
    QString path;  // under src/
    QString base;  // the class a file pair is named after
    QString text;  // without comments
};

QList<SourceFile> sources() {
    QList<SourceFile> files;
    const QDir root(QStringLiteral(QB_TEST_SOURCE_DIR "/../src"));
    QDirIterator it(root.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        files.append({root.relativeFilePath(file.fileName()),
                      QFileInfo(file.fileName()).completeBaseName(),
                      withoutComments(QString::fromUtf8(file.readAll()))});
    }
    return files;
}

// The texts of string constants: `kName = QStringLiteral("text")` or `kName = Class::kOther;`.
class Constants {
public:
    explicit Constants(const QList<SourceFile>& files) {
        static const QRegularExpression definition(QStringLiteral(
            R"re(\b(k[A-Z]\w*)\s*=\s*(?:QStringLiteral\(\s*"((?:[^"\\]|\\.)*)"\s*\)|(?:(\w+)::)?(k[A-Z]\w*)\s*;))re"));
        for (const SourceFile& file : files) {
            auto matches = definition.globalMatch(file.text);
            while (matches.hasNext()) {
                const auto m = matches.next();
                m_definitions[m.captured(1)].append(
                    {file.base, m.hasCaptured(2) ? m.captured(2) : QString(), m.captured(3),
                     m.captured(4), m.hasCaptured(2)});
            }
        }
    }

    // The texts a name may stand for, seen from a file named base (its own pair first).
    QStringList resolve(const QString& name, const QString& owner, const QString& base,
                        int depth = 0) const {
        QList<Definition> candidates;
        for (const Definition& d : m_definitions.value(name)) {
            if (owner.isEmpty() ? d.base == base : d.base == owner) {
                candidates.append(d);
            }
        }
        if (candidates.isEmpty() && owner.isEmpty()) {
            candidates = m_definitions.value(name);
        }
        QStringList texts;
        for (const Definition& d : candidates) {
            if (d.literal) {
                texts.append(d.text);
            } else if (depth < 4) {
                texts += resolve(d.aliasName, d.aliasOwner, d.base, depth + 1);
            }
        }
        return texts;
    }

private:
    struct Definition {
        QString base;
        QString text;
        QString aliasOwner;
        QString aliasName;
        bool literal = false;
    };
    QHash<QString, QList<Definition>> m_definitions;
};

// Where each key handed to QBLocalized is used: literals and string constants in its argument.
QHash<QString, QString> localizedKeys(const QList<SourceFile>& files) {
    const Constants constants(files);
    static const QRegularExpression call(QStringLiteral(R"(\bQBLocalized\()"));
    static const QRegularExpression literal(
        QStringLiteral(R"re(QStringLiteral\(\s*"((?:[^"\\]|\\.)*)"\s*\))re"));
    static const QRegularExpression constant(QStringLiteral(R"re((?:(\w+)::)?\b(k[A-Z]\w*))re"));
    QHash<QString, QString> keys;
    for (const SourceFile& file : files) {
        auto calls = call.globalMatch(file.text);
        while (calls.hasNext()) {
            const qsizetype start = calls.next().capturedEnd();
            qsizetype end = start;
            for (int depth = 1; depth > 0 && end < file.text.size(); ++end) {
                const QChar c = file.text[end];
                if (c == u'"') {
                    for (++end; end < file.text.size() && file.text[end] != u'"'; ++end) {
                        end += file.text[end] == u'\\' ? 1 : 0;
                    }
                } else {
                    depth += c == u'(' ? 1 : (c == u')' ? -1 : 0);
                }
            }
            const QString argument = file.text.mid(start, end - start);
            auto literals = literal.globalMatch(argument);
            while (literals.hasNext()) {
                keys.insert(literals.next().captured(1), file.path);
            }
            auto names = constant.globalMatch(argument);
            while (names.hasNext()) {
                const auto m = names.next();
                for (const QString& key :
                     constants.resolve(m.captured(2), m.captured(1), file.base)) {
                    keys.insert(key, file.path);
                }
            }
        }
    }
    return keys;
}

// A format made of placeholders and punctuation only reads the same in every language.
bool holdsWords(const QString& key) {
    static const QRegularExpression placeholders(QStringLiteral("%@|%ld|%\\d"));
    QString rest = key;
    rest.remove(placeholders);
    for (const QChar c : rest) {
        if (c.isLetter()) {
            return true;
        }
    }
    return false;
}

TEST(QBStringTablesTest, BothLanguagesHoldTheSameKeysWithTexts) {
    for (const QString& name : {QString(), QStringLiteral("EmailProvider")}) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject english = table(QStringLiteral("en"), name);
        const QJsonObject chinese = table(QStringLiteral("zh_CN"), name);
        ASSERT_FALSE(english.isEmpty());
        ASSERT_FALSE(chinese.isEmpty());
        for (const auto& [one, other, language] :
             {std::tuple{english, chinese, "zh_CN"}, std::tuple{chinese, english, "en"}}) {
            for (auto it = one.begin(); it != one.end(); ++it) {
                EXPECT_TRUE(other.contains(it.key()))
                    << "\"" << it.key().toStdString() << "\" is missing from " << language;
                EXPECT_FALSE(it.value().toString().isEmpty()) << it.key().toStdString();
            }
        }
    }
}

TEST(QBStringTablesTest, EnglishTextsHoldNoChineseAndChineseTextsAreTranslated) {
    for (const QString& name : {QString(), QStringLiteral("EmailProvider")}) {
        const QJsonObject english = table(QStringLiteral("en"), name);
        for (auto it = english.begin(); it != english.end(); ++it) {
            EXPECT_FALSE(hasChinese(it.value().toString()))
                << it.key().toStdString() << ": " << it.value().toString().toStdString();
        }
        // A Chinese text with words in it has Chinese words: an English copy is no translation.
        const QJsonObject chinese = table(QStringLiteral("zh_CN"), name);
        for (auto it = chinese.begin(); it != chinese.end(); ++it) {
            const QString text = it.value().toString();
            EXPECT_TRUE(hasChinese(text) || !holdsWords(text))
                << it.key().toStdString() << ": " << text.toStdString();
        }
    }
}

TEST(QBStringTablesTest, EveryKeyTheSourcesLookUpIsInBothTables) {
    const QList<SourceFile> files = sources();
    ASSERT_GT(files.size(), 100);
    const QHash<QString, QString> keys = localizedKeys(files);
    // The scan finds the keys of the sources, not a handful of them.
    EXPECT_GT(keys.size(), 150);
    for (const QString& language : kLanguages) {
        const QJsonObject strings = table(language);
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            if (holdsWords(it.key())) {
                EXPECT_TRUE(strings.contains(it.key()))
                    << "\"" << it.key().toStdString() << "\" of " << it.value().toStdString()
                    << " is missing from " << language.toStdString();
            }
        }
    }
}

TEST(QBStringTablesTest, ChineseInTheSourcesIsAKeyOfBothTablesOrData) {
    const QJsonObject english = table(QStringLiteral("en"));
    const QJsonObject chinese = table(QStringLiteral("zh_CN"));
    QSet<QString> data;
    for (const DataLiteral& d : kDataLiterals) {
        data.insert(QString::fromUtf8(d.file) + u'\n' + QString::fromUtf8(d.text));
    }
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    for (const SourceFile& file : sources()) {
        auto literals = literal.globalMatch(file.text);
        while (literals.hasNext()) {
            const QString text = literals.next().captured(1);
            if (!hasChinese(text) || data.contains(file.path + u'\n' + text)) {
                continue;
            }
            EXPECT_TRUE(english.contains(text) && chinese.contains(text))
                << file.path.toStdString() << " shows \"" << text.toStdString()
                << "\" in every language: make it a key of both string tables";
        }
    }
}

// What the tables give is what the client shows, per language.
TEST(QBStringTablesTest, KeysGiveTheTextOfTheLanguageInUse) {
    struct Case {
        const char* key;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"是否删除该成员", "Remove the marked members from the group?", "是否删除该成员"},
        {"未使用羽函", "Not using Quillbox yet", "未使用羽函"},
        {"%1（%2人）", "%1 (%2 people)", "%1（%2人）"},
        {"总%1人", "%1 people in all", "总%1人"},
        {"%1（%2）", "%1 (%2)", "%1（%2）"},
        {"PM_MailError_Authentication", "The mail server refused the address or password.",
         "邮件服务器拒绝了邮箱地址或密码。"},
    };
    QBLocalization strings;
    for (const Case& c : cases) {
        strings.setLanguage(QStringLiteral("en"));
        EXPECT_EQ(strings.text(QString::fromUtf8(c.key)), QString::fromUtf8(c.english));
        strings.setLanguage(QStringLiteral("zh_CN"));
        EXPECT_EQ(strings.text(QString::fromUtf8(c.key)), QString::fromUtf8(c.chinese));
    }
}

}  // namespace
