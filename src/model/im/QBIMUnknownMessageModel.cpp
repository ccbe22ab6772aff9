/*
 * Answers content with a localized notice, whatever text was received.
 */
#include "model/im/QBIMUnknownMessageModel.h"

#include "foundation/QBLocalization.h"

QString QBIMUnknownMessageModel::content() const { return QBLocalized(QStringLiteral("UnkownMsgType")); }
