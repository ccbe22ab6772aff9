#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

#include "foundation/QBError.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBCommomStyle.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBLoginButtonStyle.h"
#include "ui/kit/QBTabBarViewStyle.h"

// One theme: a folder "<name>.bundle" of JSON files among the compiled-in resources, each file
// filling one style record. A record is built on its first read and then kept, so a theme reads
// each of its files at most once. Main thread only.
//
// A file that is missing or not a JSON object is logged and recorded in lastError(); its record
// is then read from the fallback bundle (the default theme's) when one is given, so one broken
// file of a theme does not turn a whole area grey. Within a file that reads, a missing or
// unreadable colour is grey and a missing size is 0.
class QBTheme {
public:
    static inline const QString kDefaultThemeName = QStringLiteral("DefaultTheme");
    static inline const QString kBundleExtension = QStringLiteral("bundle");
    static inline const QString kResourceRoot = QStringLiteral(":/themes");
    static inline const QString kFileExtension = QStringLiteral("json");
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.theme");
    enum ErrorCode { kErrorMissingFile = 1, kErrorMalformedFile = 2, kErrorMissingTheme = 3 };

    // File names, without the extension.
    static inline const QString kCommonFile = QStringLiteral("Common");
    static inline const QString kTabBarFile = QStringLiteral("TabBar");
    static inline const QString kLoginFile = QStringLiteral("Login");
    static inline const QString kChatListFile = QStringLiteral("ChatList");
    static inline const QString kContactListFile = QStringLiteral("ContactList");
    static inline const QString kBubbleFile = QStringLiteral("Bubble");
    static inline const QString kConversationFile = QStringLiteral("Conversation");

    // The folder of the theme of that name under root, or a null text when there is none.
    static QString bundlePathForName(const QString& name, const QString& root = kResourceRoot);

    QBTheme(QString name, QString bundlePath, QString fallbackBundlePath = QString());

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& bundlePath() const { return m_bundlePath; }
    void setBundlePath(const QString& path) { m_bundlePath = path; }

    std::shared_ptr<const QBCommomStyle> commomStyle();
    std::shared_ptr<const QBTabBarViewStyle> tabBarViewStyle();
    std::shared_ptr<const QBLoginButtonStyle> loginButtonStyle();
    std::shared_ptr<const QBChatListStyle> chatListStyle();
    std::shared_ptr<const QBContactListStyle> contactListStyle();
    std::shared_ptr<const QBIMBubbleStyle> imBubbleStyle();
    std::shared_ptr<const QBIMConversationStyle> imConversationStyle();

    // The object in the theme's file of that name; nothing (and lastError() set) when the file
    // is missing or is not a JSON object. Falls back as the class comment says.
    std::optional<QJsonObject> fetchConfigurationDictWithPlistFileName(const QString& fileName);

    // A colour from its hexadecimal text; grey when the key is missing or the text unreadable.
    static QColor fetchColorWitchDict(const QJsonObject& dict, const QString& key);
    // A number (or numeric text); nothing when the key is missing or holds anything else.
    static std::optional<double> fetchNumberWithDict(const QJsonObject& dict, const QString& key);

    // The last file problem met while building records; null when there was none.
    const QBError& lastError() const { return m_lastError; }

    // How many files were read; lets tests see that records are kept.
    int fileReadCount() const { return m_fileReadCount; }

private:
    std::optional<QJsonObject> readFile(const QString& bundlePath, const QString& fileName);
    QJsonObject dictionary(const QString& fileName);

    QString m_name;
    QString m_bundlePath;
    QString m_fallbackBundlePath;
    QBError m_lastError;
    int m_fileReadCount = 0;

    std::shared_ptr<const QBCommomStyle> m_commomStyle;
    std::shared_ptr<const QBTabBarViewStyle> m_tabBarViewStyle;
    std::shared_ptr<const QBLoginButtonStyle> m_loginButtonStyle;
    std::shared_ptr<const QBChatListStyle> m_chatListStyle;
    std::shared_ptr<const QBContactListStyle> m_contactListStyle;
    std::shared_ptr<const QBIMBubbleStyle> m_imBubbleStyle;
    std::shared_ptr<const QBIMConversationStyle> m_imConversationStyle;
};
