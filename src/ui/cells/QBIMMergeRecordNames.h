#pragma once

#include <QString>

#include <functional>

class QBContactModel;
class QBIMMessageModel;
class QJsonObject;

// How a merged chat record names people: its title (whose chat it was) and the sender of each of
// its lines. One rule for the record's bubble and for its preview window, so the two always
// read alike, on the sender's side as on the receiver's. Addresses compare without regard to
// case, as mail addresses do.
class QBIMMergeRecordNames {
public:
    // The directory's name for an address (the account's contacts); empty when it has none.
    using Directory = std::function<QString(const QString& address)>;

    static inline const QString kGroupTitleKey = QStringLiteral("群聊的聊天记录");
    static inline const QString kOnePersonTitleKey = QStringLiteral("%1的聊天记录");
    static inline const QString kTwoPeopleTitleKey = QStringLiteral("%1和%2的聊天记录");

    QBIMMergeRecordNames() = delete;

    // The name a contact shows everywhere (note, directory name, nicknames), or empty when the
    // contact is only known by its address.
    static QString nameOfContact(const QBContactModel* contact);
    // The contacts the message rows read (those the signed-in account keeps; none is made).
    static QString rowsDirectory(const QString& address);

    // The record's title: a group chat's when the record's key does not name its sender (or
    // it has none); else the one or two people of the chat by the names the record carries,
    // then the directory's, then their addresses. A key of the sender alone names the sender.
    static QString title(const QBIMMessageModel& record, const Directory& directory);
    static QString title(const QBIMMessageModel& record);

    // The name of a line's sender: the directory's, else the name the record carries, else
    // the address.
    static QString senderName(const QBIMMessageModel& record, const QString& address,
                              const Directory& directory);
    static QString senderName(const QBIMMessageModel& record, const QString& address);

private:
    // The record's map of addresses to their lists of names (empty for anything else).
    static QJsonObject listedNames(const QBIMMessageModel& record);
    // The first name listed for the address (any case), empty when none is a non-blank text.
    static QString listedName(const QJsonObject& names, const QString& address);
    // Whether the map holds a list of names for the address (any case).
    static bool isListed(const QJsonObject& names, const QString& address);
};
