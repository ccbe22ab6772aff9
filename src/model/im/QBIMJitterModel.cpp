#include "model/im/QBIMJitterModel.h"

#include "foundation/QBLocalization.h"

QString QBIMJitterModel::shortDescription() const {
    // The text names who shook; for one's own shake that is "you".
    const QString name = isSender() ? QBLocalized(QStringLiteral("You")) : senderDisplayName();
    return QBLocalized(QStringLiteral("JitterAMessage")).arg(name);
}
