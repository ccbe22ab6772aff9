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
    if (hasFocus() || !plain || text().isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Not editing: the start of the text at the left edge, and an ellipsis where a long one is
    // cut. The platform field keeps the scroll of the last edit (or of a cursor left at the end
    // of a text just as wide as the field) and would show the first letters cut off.
    QPainter painter(this);
    const QRect area = textArea();
    const QFontMetrics metrics = fontMetrics();
    // Where the platform field puts its line, so the text does not move when editing starts.
    int top = area.top() + (area.height() - metrics.height() + 1) / 2;
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical == Qt::AlignTop) {
        top = area.top();
    } else if (vertical == Qt::AlignBottom) {
        top = area.bottom() + 1 - metrics.height();
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.setClipRect(area);
    painter.drawText(QPoint(area.left(), top + metrics.ascent()), displayedText());
}
