#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// Helpers on text that every subsystem shares: mail-address parts and the address normal form,
// blank tests, JSON in and out, percent-encoding, MD5, pinyin. All are stateless and may be
// called from any thread. "No value" is a null QString (isNull()) or an undefined QJsonValue.
namespace QBString {

// Mail addresses.
QString mailDomain(const QString& text);  // after the last "@"; null without "@"
QString mailName(const QString& text);    // before the first "@"; null without "@"
QString emailName(const QString& text);   // up to and including the first "@"; null without "@"
bool isEmail(const QString& text);
bool isQQEmail(const QString& text);
bool isNetEastMail(const QString& text);
bool isGmailEmail(const QString& text);
bool is72Mail(const QString& text);
bool isPhone(const QString& text);
// A web address: valid, http or https, with a host. Only these are handed to a browser.
bool isWebAddress(const QUrl& url);
// True when the text ends with the anonymous-account domain (see setAnonymousDomain).
bool isAnonymous(const QString& text);
// The anonymous-account domain and the operator's own mail domains are deployment settings;
// while unset, no address matches them.
void setAnonymousDomain(const QString& domain);
QString anonymousDomain();
void setOperatorMailDomains(const QStringList& domains);
QStringList operatorMailDomains();

// MD5 of the whole UTF-8 text, as 32 lower-case hex digits.
QString md5(const QString& text);

// JSON. Parsing never fails loudly: an undefined value means "no value".
QJsonValue qb_toJson(const QString& text);
QString qb_jsonStringWithObject(const QJsonValue& object);  // arrays and objects only
QString qb_jsonStringWithObject(const QVariant& object);
// Top-level fragments allowed: an array as is, a string or object wrapped in a one-element
// array; anything else (numbers, booleans, null, parse errors) gives an undefined value.
QJsonValue jsonToData(const QString& text);

// Blank and white space.
bool isBlank(const QString& text);    // null, empty, or only tab, LF, VT, CR and space
bool isBlank(const QVariant& value);  // also invalid and null values
bool isBlank(const QJsonValue& value);
bool qb_isEmptyOrWhitespace(const QString& text);
QString qb_trim(const QString& text);
QString qb_trimNewLine(const QString& text);
// The address normal form: lower-cased (locale-independent), then trimmed.
QString qb_lowercaseStringAndTrim(const QString& text);
// Whether two addresses are the same in their normal form.
bool qb_isSameAddress(const QString& a, const QString& b);
bool qb_isPureInt(const QString& text);
// The text, or "" for a null text (payloads write "" where a value is missing).
inline QString orEmpty(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}
// The first character of a text, keeping a surrogate pair whole; empty for an empty text.
QString firstCharacter(const QString& text);
// The code point that starts at a valid index: a surrogate pair joined, a lone surrogate as
// itself. It takes QChar::requiresSurrogates(point) ? 2 : 1 units.
char32_t codePointAt(const QString& text, qsizetype index);
// The longest start of a text whose UTF-8 form has at most maxBytes bytes, cut between two
// user-perceived characters (grapheme clusters), or between two code points when the first
// cluster alone is too long. Never splits a surrogate pair. Takes time in maxBytes, not in the
// length of the text.
QString utf8Prefix(const QString& text, qsizetype maxBytes);

// Texts shown as HTML: the markup characters escaped, spaces as "&nbsp", line feeds as "<br>".
QString qb_htmlEncoded(const QString& text);

// Chinese text tests on UTF-16 units.
bool qb_isSimplifiedChinese(const QString& text);
bool qb_isTraditionalChinese(const QString& text);
bool qb_isChineseName(const QString& text);

// Percent-encodes every UTF-8 byte of characters other than letters, marks, digits and "-._~/?".
QString qb_urlEncoded(const QString& text);

// Pinyin of a name: Latin transliteration without diacritics and spaces ("张三" -> "zhangsan").
QString qb_pinyin(const QString& text);
// One initial per UTF-16 unit ("中a1" -> "za1").
QString qb_pinyinShort(const QString& text);
// The section letter of a name: an upper-case ASCII letter, else "#".
QString qb_pinyinFirstChar(const QString& text);

// The short list text of a chat message of the given type.
QString getMessageTypeTip(int messageType, const QString& content);

}  // namespace QBString
