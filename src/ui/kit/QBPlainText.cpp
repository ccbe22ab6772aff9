#include "ui/kit/QBPlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

QBBoundedText::Limits QBPlainText::shownLimits() {
    return QBBoundedText::upTo(kMaxShownCharacters, QBBoundedText::kMaxEmoji, {}, kMaxShownLines);
}

QString QBPlainText::shown(const QString& text) {
    return QBBoundedText::prefix(text, shownLimits());
}

QString QBPlainText::toolTip(const QString& text) {
    // A tooltip has no text format of its own: escaped rich text is the only plain one.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(shown(text), Qt::WhiteSpaceNormal);
}

void QBPlainText::setToolTip(QWidget* widget, const QString& text) {
    if (widget != nullptr) {
        widget->setToolTip(toolTip(text));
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
