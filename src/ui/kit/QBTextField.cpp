#include "ui/kit/QBTextField.h"

#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// QLineEdit's own inner spacing around its text.
constexpr int kHorizontalMargin = 2;

}  // namespace

QBTextField::QBTextField(QWidget* parent) : QLineEdit(parent) {
    commitInit();
}

void QBTextField::commitInit() {
    setReadOnly(false);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

QRect QBTextField::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return area.marginsRemoved(margins).adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

QString QBTextField::displayedText() const {
    QString shown = text();
    if (echoMode() == Password || echoMode() == PasswordEchoOnEdit) {
        return QString();  // left to QLineEdit: it draws the mask
    }
    if (echoMode() == NoEcho) {
        return QString();
    }
    return fontMetrics().elidedText(shown, Qt::ElideRight, textArea().width());
}

void QBTextField::paintEvent(QPaintEvent* event) {
    const bool plain = echoMode() == Normal;
    if (hasFocus() || !plain || text().isEmpty() ||
        fontMetrics().horizontalAdvance(text()) <= textArea().width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Not editing and too long: the platform field would show the start cut off hard; end it
    // with an ellipsis instead.
    QPainter painter(this);
    const QRect area = textArea();
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment align =
        Qt::AlignLeft | (vertical ? vertical : Qt::Alignment(Qt::AlignVCenter));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, static_cast<int>(align) | Qt::TextSingleLine, displayedText());
}
