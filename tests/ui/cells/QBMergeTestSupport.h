#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <memory>

#include "contacts/QBContactsSetup.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMTextModel.h"
#include "ui/cells/QBIMCellEnvironment.h"

namespace QBMergeTest {

inline const QString kAlice = QStringLiteral("alice@merge.example.com");
inline const QString kBob = QStringLiteral("bob@merge.example.com");
inline const QString kWang = QStringLiteral("wang@merge.example.com");
inline const QString kStranger = QStringLiteral("carol@merge.example.com");
inline const QString kAliceNick = QStringLiteral("阿丽丝");
inline const QString kBobNick = QStringLiteral("鲍勃");
inline const QString kWangNick = QStringLiteral("王小明");

// Alice, Bob (the signed-in user) and Wang are known by nickname; anyone else is unknown (no
// contact at all). Counts the contacts asked to be made.
class Contacts : public QBIMCellEnvironment {
public:
    QString currentAccountEmail() const override { return kBob; }
    Contact senderContact(const QString& email) override {
        ++made;
        return knownContact(email);
    }
    Contact knownContact(const QString& email) override {
        QString nick;
        if (email == kAlice) {
            nick = kAliceNick;
        } else if (email == kBob) {
            nick = kBobNick;
        } else if (email == kWang) {
            nick = kWangNick;
        } else {
            return nullptr;
        }
        auto contact = QBContactModel::contactWithEmail(email, QString());
        contact->setQuillaNickName(nick);
        return contact;
    }

    int made = 0;
};

// Installs the contacts while it lives, with the application's letter avatars.
class ScopedContacts {
public:
    ScopedContacts() : m_contacts(std::make_shared<Contacts>()) {
        QBIMCellEnvironment::setShared(m_contacts);
        QBContactsSetup::installAvatarProvider();
    }
    ~ScopedContacts() { QBIMCellEnvironment::setShared(nullptr); }
    ScopedContacts(const ScopedContacts&) = delete;
    ScopedContacts& operator=(const ScopedContacts&) = delete;

    Contacts& contacts() const { return *m_contacts; }

private:
    std::shared_ptr<Contacts> m_contacts;
};

// A record's messages as stored: count texts from the sender, oldest first, "%1" in the text
// numbering them.
inline QString recordsJson(int count, const QString& from = kAlice,
                           const QString& text = QStringLiteral("Line %1")) {
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<QBIMTextModel>();
        record->setType(QBIMMessageType::Text);
        record->setContent(text.contains(QStringLiteral("%1")) ? text.arg(i + 1) : text);
        record->setFrom(from);
        record->setTime(1700000000 + i);
        records.append(record->toJson());
    }
    return QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

// A merged record sent by from (one's own when from is Bob).
inline std::shared_ptr<QBIMMergeModel> record(const QString& chatKey, const QString& users,
                                              const QString& messages = recordsJson(1),
                                              const QString& from = kAlice) {
    auto message = std::make_shared<QBIMMergeModel>();
    message->setFrom(from);
    message->setIsSender(from == kBob);
    message->setChat_key(chatKey);
    message->setUsersJosn(users);
    message->setMessagesJson(messages);
    return message;
}

inline QString pair() {
    return kAlice + QLatin1Char(':') + kBob;
}

}  // namespace QBMergeTest
