/*
 * Fixes the address at construction and looks the name up on each call.
 */
#include "model/contacts/QBContactAllMember.h"

#include "foundation/QBLocalization.h"

QBContactAllMember::QBContactAllMember() {
    setAccount(kAddress);
}

QString QBContactAllMember::displayName() const {
    return QBLocalized(kDisplayNameKey);
}
