#pragma once

#include <QList>
#include <QString>

#include <memory>

class QBContactModel;
class QBIMGroupModel;
class QBIMMessageModel;

// What an opener hands the create-chat window: the job (the create type) and its data.
struct QBCreateChatRequest {
    // Posted (no object) when a forward has started; the chat's multi-select bar closes on it.
    static inline const QString kForwardStartedNotification =
        QStringLiteral("com.quillbox.notfy.mergeSuc");

    // The create type.
    enum CreateType : quint32 {
        kNewGroup = 0,
        // A new chat carrying marked messages to forward.
        kForward = 1,
        kInvite = 2,
    };
    // How marked messages are forwarded (type 1).
    enum SourceFrom : qint64 {
        kNotForwarding = 0,
        kOneByOne = 1,
        kMerged = 2,
    };

    // The window's title and heading per create type: what the chosen people are for.
    static inline const QString kNewChatTitleKey = QStringLiteral("NewChatOrGroupChat");
    static inline const QString kForwardTitleKey = QStringLiteral("PM_FORWARD_ForwardTo");
    static inline const QString kInviteTitleKey = QStringLiteral("PM_Group_AddMembers");
    static QString titleKeyOf(quint32 createType) {
        switch (createType) {
            case kForward:
                return kForwardTitleKey;
            case kInvite:
                return kInviteTitleKey;
            default:
                return kNewChatTitleKey;
        }
    }

    // Chosen in advance by the opener.
    QList<std::shared_ptr<QBContactModel>> contacts;
    // The group to invite into (type 2).
    std::shared_ptr<QBIMGroupModel> group;
    quint32 createType = kNewGroup;
    // The messages to forward (type 1).
    QList<std::shared_ptr<QBIMMessageModel>> messages;
    // The peer id of the chat the messages come from (type 1).
    QString peerId;
    qint64 sourceFrom = kNotForwarding;
};
