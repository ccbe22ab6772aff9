/*
 * Turns a theme folder's JSON files into style records of colours and sizes. Each style accessor
 * builds its record on first use: it gets the file's object, from the theme's own bundle or else
 * from the fallback, and hands it to one template with a table pairing JSON keys with record
 * fields. The result stays in the accessor's member, where null means not built yet. File problems
 * do not reach an accessor's caller as a failure: they go to the log and m_lastError, and the
 * record still comes back, with grey and 0 in the gaps.
 */
#include "ui/kit/QBTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <initializer_list>
#include <utility>

#include "foundation/QBColor.h"
#include "foundation/QBJson.h"
#include "foundation/QBLog.h"

namespace {

// One key of a theme file and the record field it fills: a colour or a size.
template <typename Record>
struct Field {
    const char* key;
    // Exactly one of these two member pointers is set; the null one tells fill() which kind of
    // value the key holds.
    QColor Record::*colour;
    double Record::*size;
};

// Leaves the size pointer null, which marks the entry as a colour for fill().
template <typename Record>
Field<Record> colour(const char* key, QColor Record::*field) {
    return {key, field, nullptr};
}

// Leaves the colour pointer null, so fill() reads the key as a number.
template <typename Record>
Field<Record> size(const char* key, double Record::*field) {
    return {key, nullptr, field};
}

// Fills a new record from the file's keys, in the order given. Sizes and fractions are held at
// single precision: 0.7 reads as the float nearest to it.
template <typename Record>
std::shared_ptr<const Record> fill(const QJsonObject& dict,
                                   std::initializer_list<Field<Record>> fields) {
    // Filled while mutable, then returned as a pointer to const, so the callers sharing a record
    // cannot change it.
    auto record = std::make_shared<Record>();
    for (const Field<Record>& field : fields) {
        const QString key = QString::fromLatin1(field.key);
        if (field.colour != nullptr) {
            (*record).*field.colour = QBTheme::fetchColorWitchDict(dict, key);
        } else {
            // The trip through float is visible in the result: 0.7 in the file is stored as about
            // 0.69999999, so comparing the field with the double 0.7 for equality fails.
            const std::optional<double> number = QBTheme::fetchNumberWithDict(dict, key);
            (*record).*field.size = number ? static_cast<double>(static_cast<float>(*number)) : 0.0;
        }
    }
    return record;
}

}  // namespace

// With the root ":/themes", the name "Dark" gives ":/themes/Dark.bundle" if that is a folder. A
// plain file of that name counts as no theme and gives the null text.
QString QBTheme::bundlePathForName(const QString& name, const QString& root) {
    // A name is one folder name: nothing may climb out of the themes folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) {
        return QString();
    }
    const QString path = root + u'/' + name + u'.' + kBundleExtension;
    return QFileInfo(path).isDir() ? path : QString();
}

QBTheme::QBTheme(QString name, QString bundlePath, QString fallbackBundlePath)
    : m_name(std::move(name)),
      m_bundlePath(std::move(bundlePath)),
      m_fallbackBundlePath(std::move(fallbackBundlePath)) {}

// Reads one file of one bundle, without any fallback. Each of the three failures sets m_lastError,
// logs and returns nothing; a success leaves m_lastError as it was, so an earlier problem stays
// readable.
std::optional<QJsonObject> QBTheme::readFile(const QString& bundlePath, const QString& fileName) {
    if (bundlePath.isEmpty()) {
        m_lastError = QBError(kErrorDomain, kErrorMissingTheme,
                              QStringLiteral("The theme \"%1\" has no folder.").arg(m_name));
        QB_LOG_WARN("ui", "theme {}: no folder for {}", m_name, fileName);
        return std::nullopt;
    }
    const QString path = bundlePath + u'/' + fileName + u'.' + kFileExtension;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QBError(kErrorDomain, kErrorMissingFile,
                              QStringLiteral("The theme file %1 cannot be read.").arg(path));
        QB_LOG_WARN("ui", "theme {}: cannot read {}: {}", m_name, path, file.errorString());
        return std::nullopt;
    }
    // Counted once the file is open but before parsing: a malformed file counts as read, a missing
    // one does not.
    ++m_fileReadCount;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // The second test is needed because a file holding a JSON array parses without an error, yet
    // has no keys to look up. In that case parseError has no text, so the reason is worded here.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? QStringLiteral("%1 at offset %2")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset)
                                   : QStringLiteral("not a JSON object");
        m_lastError =
            QBError(kErrorDomain, kErrorMalformedFile,
                    QStringLiteral("The theme file %1 is malformed: %2.").arg(path, reason));
        QB_LOG_ERROR("ui", "theme {}: {} is malformed: {}", m_name, path, reason);
        return std::nullopt;
    }
    return document.object();
}

std::optional<QJsonObject> QBTheme::fetchConfigurationDictWithPlistFileName(
    const QString& fileName) {
    if (std::optional<QJsonObject> dict = readFile(m_bundlePath, fileName)) {
        return dict;
    }
    // Without a fallback, or when this theme is the fallback itself, a second attempt would only
    // fail on the same file and log it twice.
    if (m_fallbackBundlePath.isEmpty() || m_fallbackBundlePath == m_bundlePath) {
        return std::nullopt;
    }
    // Copied before the second read, because readFile() overwrites m_lastError when the fallback
    // fails too. That second failure then shows only in the log.
    const QBError ownError = m_lastError;
    std::optional<QJsonObject> dict = readFile(m_fallbackBundlePath, fileName);
    // The theme's own problem is the one worth reporting.
    m_lastError = ownError;
    return dict;
}

// When both bundles fail, the empty object lets fill() run as usual: every colour turns grey and
// every size 0. The accessor keeps that record like any other, so the file is not tried again.
QJsonObject QBTheme::dictionary(const QString& fileName) {
    return fetchConfigurationDictWithPlistFileName(fileName).value_or(QJsonObject());
}

QColor QBTheme::fetchColorWitchDict(const QJsonObject& dict, const QString& key) {
    // A missing key or a value that is not text reads as the null text, which gives grey.
    return QBColor::colorWithHexString(QBJson::string(dict.value(key)));
}

std::optional<double> QBTheme::fetchNumberWithDict(const QJsonObject& dict, const QString& key) {
    const QJsonValue value = dict.value(key);
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok) {
            return number;
        }
    }
    return std::nullopt;
}

// The pattern of all the accessors below. The returned pointer shares ownership, so a caller may
// keep the record after the theme itself is gone.
std::shared_ptr<const QBCommomStyle> QBTheme::commomStyle() {
    if (!m_commomStyle) {
        m_commomStyle = fill<QBCommomStyle>(
            dictionary(kCommonFile),
            {colour("SearchBarBackgroundColor", &QBCommomStyle::searchBarBackgroundColor),
             colour("LineColor", &QBCommomStyle::lineColor)});
    }
    return m_commomStyle;
}

std::shared_ptr<const QBTabBarViewStyle> QBTheme::tabBarViewStyle() {
    if (!m_tabBarViewStyle) {
        m_tabBarViewStyle = fill<QBTabBarViewStyle>(
            dictionary(kTabBarFile),
            {colour("BackgroundColor", &QBTabBarViewStyle::backgroundColor)});
    }
    return m_tabBarViewStyle;
}

// All five entries are colours, so a Login file that lacks one of them gives grey for that state
// alone.
std::shared_ptr<const QBLoginButtonStyle> QBTheme::loginButtonStyle() {
    using S = QBLoginButtonStyle;
    if (!m_loginButtonStyle) {
        m_loginButtonStyle =
            fill<S>(dictionary(kLoginFile),
                    {colour("BackgroundHighlightColor", &S::backgroundHighlightColor),
                     colour("BackgroundNormalColor", &S::backgroundNormalColor),
                     colour("BackgroundDisableColor", &S::backgroundDisableColor),
                     colour("TitleNormalColor", &S::titleNormalColor),
                     colour("TitleHighlightColor", &S::titleHighlightColor)});
    }
    return m_loginButtonStyle;
}

// The keys carry a "Cell" prefix that the fields lack, so the text in the table is what has to
// match the file. The match is case-sensitive, and a misspelt key is not logged: it just gives
// grey or 0.
std::shared_ptr<const QBChatListStyle> QBTheme::chatListStyle() {
    using S = QBChatListStyle;
    if (!m_chatListStyle) {
        m_chatListStyle = fill<S>(
            dictionary(kChatListFile),
            {colour("CellTitleColor", &S::titleColor),
             colour("CellSubtitleColor", &S::subtitleColor), colour("CellTimeColor", &S::timeColor),
             size("CellTitleSize", &S::titleSize), size("CellSubtitleSize", &S::subtitleSize),
             size("CellTimeSize", &S::timeSize), colour("CellHighlightColor", &S::highlightColor),
             colour("BackgroundColor", &S::backgroundColor)});
    }
    return m_chatListStyle;
}

// Several keys, such as "CellTitleSize", also occur in the chat list's table. They come from
// another file here, so the two lists can differ.
std::shared_ptr<const QBContactListStyle> QBTheme::contactListStyle() {
    using S = QBContactListStyle;
    if (!m_contactListStyle) {
        m_contactListStyle = fill<S>(
            dictionary(kContactListFile),
            {colour("CellTitleColor", &S::titleColor),
             colour("CellSubtitleColor", &S::subtitleColor), size("CellTitleSize", &S::titleSize),
             size("CellTitleBigSize", &S::titleBigSize), size("CellSubtitleSize", &S::subtitleSize),
             colour("CellHighlightColor", &S::highlightColor),
             colour("BackgroundColor", &S::backgroundColor),
             colour("ContactDetailBackgroundColor", &S::contactDetailBackgroundColor),
             colour("RefreshTextColor", &S::refreshTextColor),
             colour("SectionColor", &S::sectionColor)});
    }
    return m_contactListStyle;
}

// The two width multiples are read like the sizes: held at single precision, and 0 rather than 1
// when the key is missing.
std::shared_ptr<const QBIMBubbleStyle> QBTheme::imBubbleStyle() {
    using S = QBIMBubbleStyle;
    if (!m_imBubbleStyle) {
        m_imBubbleStyle =
            fill<S>(dictionary(kBubbleFile),
                    {colour("BubbleIncomingBackgroundColorStart", &S::incomingBackgroundColorStart),
                     colour("BubbleIncomingBackgroundColorEnd", &S::incomingBackgroundColorEnd),
                     colour("BubbleOutgoingBackgroundColorStart", &S::outgoingBackgroundColorStart),
                     colour("BubbleOutgoingBackgroundColorEnd", &S::outgoingBackgroundColorEnd),
                     colour("TimeTextColor", &S::timeTextColor),
                     colour("OutgoingTextColor", &S::outgoingTextColor),
                     colour("IncomingTextColor", &S::incomingTextColor),
                     colour("OutgoingLinkColor", &S::outgoingLinkColor),
                     colour("IncomingLinkColor", &S::incomingLinkColor),
                     colour("VoiceTextColor", &S::voiceTextColor), size("TextSize", &S::textSize),
                     size("TipSize", &S::tipSize),
                     size("BubbleViewMaxWidthMultiple", &S::bubbleViewMaxWidthMultiple),
                     size("TipMaxWidthMultiple", &S::tipMaxWidthMultiple)});
    }
    return m_imBubbleStyle;
}

std::shared_ptr<const QBIMConversationStyle> QBTheme::imConversationStyle() {
    using S = QBIMConversationStyle;
    if (!m_imConversationStyle) {
        m_imConversationStyle =
            fill<S>(dictionary(kConversationFile),
                    {colour("TopViewBackground", &S::topViewBackground),
                     colour("ConversationBackground", &S::conversationBackground)});
    }
    return m_imConversationStyle;
}
