#include "ui/kit/QBPlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

#include "foundation/QBVisibleText.h"

QBBoundedText::Limits QBPlainText::shownLimits() {
    return QBBoundedText::upTo(kMaxShownCharacters, QBBoundedText::kMaxEmoji, {}, kMaxShownLines);
}

namespace {

constexpr QChar kZeroWidthSpace(0x200B);

// Whether a line may break between the two characters without parting a character: never
// inside a surrogate pair, before a mark or next to a joiner (emoji sequences stay whole).
bool mayBreakBetween(QChar before, QChar after) {
    return !before.isSurrogate() && !after.isSurrogate() && !after.isMark() &&
           before.unicode() != 0x200D && after.unicode() != 0x200D && !after.isSpace();
}

}  // namespace

QString QBPlainText::shown(const QString& text) {
    // Cleaned as names are: a direction control in a server's error or a notice cannot turn
    // the sheet's words round.
    const QString start = QBVisibleText::withoutHidden(QBBoundedText::prefix(text, shownLimits()),
                                                       QBVisibleText::Lines::Kept);
    QString breakable;
    qsizetype run = 0;
    for (qsizetype i = 0; i < start.size(); ++i) {
        const QChar c = start.at(i);
        run = c.isSpace() || c == kZeroWidthSpace ? 0 : run + 1;
        if (run >= kLongestUnbrokenRun && i + 1 < start.size() &&
            mayBreakBetween(c, start.at(i + 1))) {
            if (breakable.isEmpty()) {
                breakable.reserve(start.size() + start.size() / kLongestUnbrokenRun);
                breakable.append(QStringView(start).left(i));
            }
            breakable.append(c);
            breakable.append(kZeroWidthSpace);
            run = 0;
            continue;
        }
        if (!breakable.isEmpty()) {
            breakable.append(c);
        }
    }
    return breakable.isEmpty() ? start : breakable;
}

QString QBPlainText::toolTip(const QString& text) {
    // A tooltip has no text format of its own: escaped rich text is the only plain one.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(shown(text), Qt::WhiteSpaceNormal);
}

void QBPlainText::setToolTip(QWidget* widget, const QString& text) {
    if (widget != nullptr) {
        widget->setToolTip(toolTip(text));
        // A screen reader reads the tooltip as the control's description, markup and all: it
        // hears the words instead, without the breaks put into long ones.
        QString words = shown(text);
        words.remove(kZeroWidthSpace);
        widget->setAccessibleDescription(words);
    }
}

void QBPlainText::makePlain(QLabel* label) {
    if (label == nullptr) {
        return;
    }
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

void QBPlainText::makePlain(QMessageBox* box) {
    if (box == nullptr) {
        return;
    }
    box->setTextFormat(Qt::PlainText);
    // The informative line is a label of its own, made when its text is first set, and it
    // does not follow the box's text format.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        makePlain(label);
    }
}
