/*
 * Makes random UUIDs as bare hex text and checks text for that same form, by length and digits,
 * not by version.
 */
#include "foundation/QBUDID.h"

#include <QUuid>

namespace {
constexpr qsizetype kIdLength = 32;
}

QString QBUDID::newUUID() {
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

bool QBUDID::isUUID(const QString& text) {
    if (text.size() != kIdLength) {
        return false;
    }
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) {
            return false;
        }
    }
    return true;
}
