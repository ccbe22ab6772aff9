#pragma once

#include "model/contacts/QBContactModel.h"

// The "everybody in the group" entry of mention lists: a contact with the address "**" whose
// display name is the localized text for "AllThePeople". No real address can equal it.
class QBContactAllMember : public QBContactModel {
    Q_OBJECT

public:
    static inline const QString kAddress = QStringLiteral("**");
    static inline const QString kDisplayNameKey = QStringLiteral("AllThePeople");

    QBContactAllMember();

    QString displayName() const override;
};
