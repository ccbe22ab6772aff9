/*
 * Keeps the application font it finds, switches to the first listed family that is installed, and
 * puts the kept font back on destruction, so nested scopes must end in reverse order.
 */
#include "support/QBCjkFontScope.h"

#include <QApplication>
#include <QFontDatabase>

namespace QBTest {

CjkFontScope::CjkFontScope() : m_previous(QApplication::font()) {
    for (const char* family : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            QFont font = m_previous;
            font.setFamilies({QString::fromLatin1(family)});
            QApplication::setFont(font);
            m_found = true;
            return;
        }
    }
}

CjkFontScope::~CjkFontScope() {
    QApplication::setFont(m_previous);
}

}  // namespace QBTest
