/*
 * Chooses the name a folder shows: a localized standard one or the stored one.
 */
#include "model/mail/QBMailBox.h"

#include <array>

#include "foundation/QBLocalization.h"

QString QBMailBox::name() const {
    // Keys of the standard folder names, by type.
    static const std::array<QString, 7> kStandardNames = {
        QStringLiteral("Inbox"), QStringLiteral("Pending"), QStringLiteral("Sent"),
        QStringLiteral("Star"),  QStringLiteral("Drafts"),  QStringLiteral("Trash"),
        QStringLiteral("Spam")};
    // The type indexes the table, so its order must follow QBMailBoxType: 4 gives "Drafts", while
    // 7 or a negative type falls through to the stored name.
    if (m_type >= 0 && m_type < static_cast<qint64>(kStandardNames.size())) {
        return QBLocalizedFromTable(kStandardNames[static_cast<size_t>(m_type)], kStringTable);
    }
    return m_name;
}
