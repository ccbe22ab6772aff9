/*
 * Text helpers for mail addresses, JSON, blank tests, escaping, Chinese text and message previews.
 * Most depend on their arguments alone. The exceptions in this respect are the anonymous domain
 * and the operator's mail domains, which are settings kept behind one mutex and copied out on each
 * use, so they can change while other threads are asking. A null QString or an Undefined JSON
 * value generally stands for "no result".
 */
#include "foundation/QBString.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <mutex>

#include "foundation/QBData.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBPinyin.h"

namespace {

// Domains of the big public mail services; the operator's own domains are deployment settings.
const QStringList kQQDomains{QStringLiteral("qq.com"), QStringLiteral("foxmail.com")};
const QStringList kNetEaseDomains{QStringLiteral("163.com"), QStringLiteral("126.com"),
                                  QStringLiteral("yeah.net")};
const QString kGmailDomain = QStringLiteral("gmail.com");

// Message types whose list text is a localized word instead of the content.
constexpr int kMessageTypeImage = 2;
constexpr int kMessageTypeVoice = 3;
constexpr int kMessageTypeFile = 4;
constexpr int kMessageTypeChatRecord = 19;

// One mutex guards both settings. Getters return copies, so no caller holds a reference into this
// struct after the lock is released.
struct DomainSettings {
    std::mutex mutex;
    QString anonymousDomain;
    QStringList operatorDomains;
};

DomainSettings& domainSettings() {
    static DomainSettings settings;
    return settings;
}

bool containsAny(const QString& text, const QStringList& needles) {
    for (const QString& needle : needles) {
        if (!needle.isEmpty() && text.contains(needle)) {
            return true;
        }
    }
    return false;
}

// Adds no anchors of its own: the expression must come from anchoredPattern, or a match inside the
// text would be enough.
bool wholeMatch(const QRegularExpression& expression, const QString& text) {
    return expression.match(text).hasMatch();
}

// Tab, line feed, vertical tab, carriage return and space. Form feed and Unicode spaces such as
// U+3000 do not count as blank here.
bool isBlankUnit(char16_t unit) {
    return unit == 9 || unit == 10 || unit == 11 || unit == 13 || unit == 32;
}

// Covers line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), next line, and the
// Unicode line and paragraph separators.
bool isNewLine(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool inSimplifiedRange(char16_t u) {
    return u >= 0x4E01 && u <= 0x9FA4;
}

bool inTraditionalRange(char16_t u) {
    static constexpr std::pair<char16_t, char16_t> kRanges[] = {
        {0x8141, 0xA0FD}, {0xA141, 0xA3BE}, {0xA3C1, 0xA3FD}, {0xA441, 0xC67D},
        {0xC6A2, 0xC8FD}, {0xC941, 0xF9D4}, {0xF0D7, 0xFEFD}};
    for (const auto& [low, high] : kRanges) {
        if (u >= low && u <= high) {
            return true;
        }
    }
    return false;
}

// Letters, marks and numbers of any script pass, so Chinese text stays readable in the result. "/"
// and "?" pass too, while "&", "=", "#" and "%" do not.
bool isUrlSafe(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            break;
    }
    return codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~' ||
           codePoint == U'/' || codePoint == U'?';
}

}  // namespace

namespace QBString {

QString mailDomain(const QString& text) {
    const qsizetype at = text.lastIndexOf(u'@');
    return at < 0 ? QString() : text.mid(at + 1);
}

// A character outside the basic plane takes two UTF-16 units, and cutting it after one would leave
// half a pair. The emptiness test comes first because codePointAt needs a valid index.
QString firstCharacter(const QString& text) {
    return text.left(!text.isEmpty() && QChar::requiresSurrogates(codePointAt(text, 0)) ? 2 : 1);
}

// The index must lie inside the text. A proper pair is joined, so D83D DE00 gives U+1F600; a lone
// surrogate is returned as it is.
char32_t codePointAt(const QString& text, qsizetype index) {
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    }
    return c.unicode();
}

// Cuts the text to at most maxBytes of UTF-8 without splitting a code point or, where possible, a
// visible character. With a limit of 4, "ab中" needs 1 + 1 + 3 = 5 bytes, so the walk stops with
// end at 2 and the result is "ab".
QString utf8Prefix(const QString& text, qsizetype maxBytes) {
    // Walk code points until the next one would not fit; only that much text is looked at.
    qsizetype bytes = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    while (end < text.size()) {
        const char32_t c = codePointAt(text, end);
        const bool pair = QChar::requiresSurrogates(c);
        const qsizetype units = pair ? 2 : 1;
        // A lone surrogate is written as U+FFFD: three bytes.
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes) {
            // Includes the code point that did not fit, since a combining mark there would show
            // that the cut falls inside a cluster.
            next = end + units;
            break;
        }
        bytes += size;
        end += units;
    }
    if (end == text.size()) {
        return text;
    }
    // Whether a cluster ends at `end` depends on the text before it and the code point after
    // it, so the finder needs no more than that.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), next);
    finder.setPosition(end);
    qsizetype cut = end;
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        // If the very first cluster is already too long, going back would leave nothing, so the
        // code point cut stays: "a" followed by a combining accent with a limit of 1 gives "a".
        if (previous > 0) {
            cut = previous;
        }
    }
    return text.left(cut);
}

QString mailName(const QString& text) {
    const qsizetype at = text.indexOf(u'@');
    return at < 0 ? QString() : text.left(at);
}

QString emailName(const QString& text) {
    const qsizetype at = text.indexOf(u'@');
    return at < 0 ? QString() : text.left(at + 1);
}

bool isEmail(const QString& text) {
    static const QRegularExpression expression(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,10})")));
    return wholeMatch(expression, text);
}

bool isQQEmail(const QString& text) {
    return containsAny(text, kQQDomains);
}

bool isNetEastMail(const QString& text) {
    return containsAny(text, kNetEaseDomains);
}

bool isGmailEmail(const QString& text) {
    return text.contains(kGmailDomain);
}

// Matches against a copy of the operator domains; while none are set the answer is false.
bool is72Mail(const QString& text) {
    return containsAny(text, operatorMailDomains());
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// Accepts 11, 8 or 7 digits after an optional area code of 3 or 4 digits and a dash, such as
// "010-12345678". Both groups are optional, so an empty text matches as well.
bool isPhone(const QString& text) {
    static const QRegularExpression expression(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(((\d{3}-|\d{4}-)?(\d{11}|\d{8}|\d{7})?))")));
    return wholeMatch(expression, text);
}

bool isAnonymous(const QString& text) {
    const QString domain = anonymousDomain();
    // An unset domain must be tested for, because endsWith is true for an empty string. The local
    // copy makes both tests use the same value even if the setting changes meanwhile.
    return !domain.isEmpty() && text.endsWith(domain);
}

void setAnonymousDomain(const QString& domain) {
    std::lock_guard lock(domainSettings().mutex);
    domainSettings().anonymousDomain = domain;
}

QString anonymousDomain() {
    std::lock_guard lock(domainSettings().mutex);
    return domainSettings().anonymousDomain;
}

void setOperatorMailDomains(const QStringList& domains) {
    std::lock_guard lock(domainSettings().mutex);
    domainSettings().operatorDomains = domains;
}

QStringList operatorMailDomains() {
    std::lock_guard lock(domainSettings().mutex);
    return domainSettings().operatorDomains;
}

QString md5(const QString& text) {
    return QBData::md5(text.toUtf8());
}

// Returns an object or array, and Undefined for anything that does not parse, an empty text
// included. jsonToData is the variant that also takes a bare string.
QJsonValue qb_toJson(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return QJsonValue(QJsonValue::Undefined);
    }
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Writes objects and arrays in compact form. Other values, such as a plain string or number, give
// a null string.
QString qb_jsonStringWithObject(const QJsonValue& object) {
    if (object.isObject()) {
        return QString::fromUtf8(QJsonDocument(object.toObject()).toJson(QJsonDocument::Compact));
    }
    if (object.isArray()) {
        return QString::fromUtf8(QJsonDocument(object.toArray()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

QString qb_jsonStringWithObject(const QVariant& object) {
    if (!object.isValid()) {
        return QString();
    }
    return qb_jsonStringWithObject(QJsonValue::fromVariant(object));
}

// Yields an array or Undefined. An array comes back unchanged, and a string or object is put into
// a new one: {"k":1} becomes [{"k":1}]. Numbers, booleans and null give Undefined.
QJsonValue jsonToData(const QString& text) {
    if (text.isNull()) {
        return QJsonValue(QJsonValue::Undefined);
    }
    // Wrapping the text in brackets lets the document parser accept a top-level fragment.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // The size test refuses what only the added brackets made valid: "1,2" parses as two elements
    // and an empty text as none.
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1) {
        return QJsonValue(QJsonValue::Undefined);
    }
    const QJsonValue value = document.array().first();
    if (value.isArray()) {
        return value;
    }
    if (value.isString() || value.isObject()) {
        return QJsonArray{value};
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool isBlank(const QString& text) {
    return text.isNull() || qb_isEmptyOrWhitespace(text);
}

// Looks inside strings and JSON values; any other valid, non-null type counts as filled, so 0,
// false and an empty list are not blank.
bool isBlank(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QString>()) {
        return isBlank(value.toString());
    }
    if (value.metaType() == QMetaType::fromType<QJsonValue>()) {
        return isBlank(value.value<QJsonValue>());
    }
    return false;
}

// Only a string can be blank by its content; an empty object or array is not.
bool isBlank(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    return value.isString() && isBlank(value.toString());
}

bool qb_isEmptyOrWhitespace(const QString& text) {
    for (QChar c : text) {
        if (!isBlankUnit(c.unicode())) {
            return false;
        }
    }
    return true;
}

// trimmed removes all Unicode white space, a wider set than qb_isEmptyOrWhitespace knows: U+3000
// alone is trimmed to nothing here but is not blank there.
QString qb_trim(const QString& text) {
    return text.trimmed();
}

// Strips line breaks from both ends and leaves spaces, so "\n a \n" gives " a ". The second loop
// stops at begin, which keeps the length from going negative when the text is all line breaks.
QString qb_trimNewLine(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewLine(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isNewLine(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString qb_lowercaseStringAndTrim(const QString& text) {
    return text.toLower().trimmed();
}

bool qb_isSameAddress(const QString& a, const QString& b) {
    return qb_lowercaseStringAndTrim(a) == qb_lowercaseStringAndTrim(b);
}

// Accepts decimal digits of any script, not just 0 to 9. A sign or decimal point is refused, and
// an empty text passes.
bool qb_isPureInt(const QString& text) {
    for (QChar c : text) {
        if (c.category() != QChar::Number_DecimalDigit) {
            return false;
        }
    }
    return true;
}

QString qb_htmlEncoded(const QString& text) {
    // This must come first: it escapes "&", "<", ">" and double quotes, and run later it would
    // escape the entities and tags inserted below. "a<b" with a line feed after it becomes
    // "a&lt;b<br>".
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\'', QStringLiteral("&#39;"));
    escaped.replace(u' ', QStringLiteral("&nbsp"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return escaped;
}

bool qb_isSimplifiedChinese(const QString& text) {
    for (QChar c : text) {
        if (inSimplifiedRange(c.unicode())) {
            return true;
        }
    }
    return false;
}

bool qb_isTraditionalChinese(const QString& text) {
    for (QChar c : text) {
        if (inTraditionalRange(c.unicode())) {
            return true;
        }
    }
    return false;
}

// Each UTF-16 unit must fall in one of the two ranges; an empty text has nothing to refuse and
// gives true.
bool qb_isChineseName(const QString& text) {
    for (QChar c : text) {
        if (!inSimplifiedRange(c.unicode()) && !inTraditionalRange(c.unicode())) {
            return false;
        }
    }
    return true;
}

// Percent-encodes the UTF-8 bytes of each code point that isUrlSafe refuses: "a b&中" becomes
// "a%20b%26中".
QString qb_urlEncoded(const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString encoded;
    encoded.reserve(text.size() * 3);
    // Going by code points keeps surrogate pairs whole, so U+1F600 becomes its four bytes
    // %F0%9F%98%80.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        const char32_t cp = codePoint;
        if (isUrlSafe(cp)) {
            encoded.append(QString::fromUcs4(&cp, 1));
            continue;
        }
        const QByteArray bytes = QString::fromUcs4(&cp, 1).toUtf8();
        for (const char byte : bytes) {
            // char may be signed; without the cast a byte from 0x80 up would shift to a negative
            // table index.
            const auto b = static_cast<unsigned char>(byte);
            encoded.append(u'%');
            encoded.append(QChar::fromLatin1(kHex[b >> 4]));
            encoded.append(QChar::fromLatin1(kHex[b & 0x0F]));
        }
    }
    return encoded;
}

QString qb_pinyin(const QString& text) {
    return QBPinyin::transliterate(text);
}

// Gives one letter for each UTF-16 unit, so the result is as long as the text: "中国a" becomes
// "zga".
QString qb_pinyinShort(const QString& text) {
    QString initials;
    initials.reserve(text.size());
    for (QChar c : text) {
        initials.append(QChar::fromLatin1(hanziInitialLetter(c.unicode())));
    }
    return initials;
}

// Gives a heading letter for the text: "中" gives "Z" and "bob" gives "B", while a digit or an
// empty text gives "#".
QString qb_pinyinFirstChar(const QString& text) {
    if (text.isEmpty()) {
        return QStringLiteral("#");
    }
    const char initial = hanziInitialLetter(text.at(0).unicode());
    if ((initial >= 'a' && initial <= 'z') || (initial >= 'A' && initial <= 'Z')) {
        return QString(QChar::fromLatin1(initial).toUpper());
    }
    return QStringLiteral("#");
}

QString getMessageTypeTip(int messageType, const QString& content) {
    switch (messageType) {
        case kMessageTypeImage:
            return QBLocalized(QStringLiteral("Image"));
        case kMessageTypeVoice:
            return QBLocalized(QStringLiteral("Voice"));
        case kMessageTypeFile:
            return QBLocalized(QStringLiteral("File"));
        case kMessageTypeChatRecord:
            return QBLocalized(QStringLiteral("PM_Msg_Type_ChatRecord"));
        // A type without a case of its own shows its content as it is.
        default:
            return content;
    }
}

}  // namespace QBString
