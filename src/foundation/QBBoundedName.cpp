#include "foundation/QBBoundedName.h"

#include <algorithm>

#include "foundation/QBBoundedText.h"
#include "foundation/QBVisibleText.h"

namespace {

// The text with at most kMaxMarksPerCharacter marks in a row; the text itself when it has no
// longer run.
QString withFewMarks(const QString& text) {
    qsizetype run = 0;
    return QBVisibleText::keeping(text, [&run](char32_t c, qsizetype /*next*/) {
        run = QChar::isMark(c) ? run + 1 : 0;
        return run <= QBBoundedName::kMaxMarksPerCharacter;
    });
}

}  // namespace

QString QBBoundedName::shown(const QString& name) {
    qsizetype window = std::min(name.size(), kMaxScanned);
    if (window < name.size() && name.at(window - 1).isHighSurrogate()) {
        --window;
    }
    const bool readWhole = window == name.size();
    const QString visible =
        withFewMarks(QBVisibleText::withoutHidden(readWhole ? name : name.left(window)));
    const auto limits = QBBoundedText::upTo(kMaxCharacters, kMaxEmoji);
    if (readWhole && !QBBoundedText::isCut(visible, limits)) {
        return visible;
    }
    // Room for the ellipsis within the bound: a name cut once is not cut again.
    const qsizetype kept =
        QBBoundedText::keptLength(visible, QBBoundedText::upTo(kMaxCharacters - 1, kMaxEmoji));
    return visible.left(kept) + QBBoundedText::kEllipsis;
}
