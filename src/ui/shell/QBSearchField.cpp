/*
 * Draws a line edit as a white rounded well and turns its Up, Down and Return keys into commands
 * for one handler. The constructor makes the base class's own background transparent, which lets
 * paintEvent put the well beneath the text. The focus ring is simply the well's border in another
 * colour, chosen anew at each paint.
 */
#include "ui/shell/QBSearchField.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleHints>
#include <QToolButton>

#include <optional>

#include "foundation/QBLocalization.h"

namespace {

const QColor kFieldColor(0xFF, 0xFF, 0xFF);
const QColor kBorderColor(0xD8, 0xD9, 0xDB);
const QColor kFocusRingColor(0x3E, 0x82, 0xDC);
const QColor kCaretColor(Qt::darkGray);

}  // namespace

QBSearchField::QBSearchField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // Comes before the search for tool buttons below, because this call creates the button.
    setClearButtonEnabled(true);
    // Qt's clear button, the field's only tool button, has no name a screen reader could read.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setAccessibleName(QBLocalized(QStringLiteral("PM_Main_ClearSearch")));
    }
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(kTextInset, 0, kTextInset / 2, 0);
    QPalette palette = this->palette();
    // An opaque base would be filled over the well that paintEvent has just drawn.
    palette.setColor(QPalette::Base, Qt::transparent);
    // The well is white in both appearances, so these colours are fixed too; a dark desktop
    // palette would put light text on white.
    palette.setColor(QPalette::Text, QColor(0x1A, 0x1A, 0x1A));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    // The caret takes the text colour of the cursor role on most styles.
    palette.setColor(QPalette::WindowText, kCaretColor);
    setPalette(palette);
}

bool QBSearchField::isDarkAppearance() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    // An unknown scheme falls through to the palette test, where a window darker than its text
    // counts as dark: lightness 50 against 230 is dark, equal values are light.
    if (scheme != Qt::ColorScheme::Unknown) {
        return scheme == Qt::ColorScheme::Dark;
    }
#endif
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool QBSearchField::drawsFocusRing() const {
    return hasFocus() && !isDarkAppearance();
}

QSize QBSearchField::sizeHint() const {
    return QSize(QLineEdit::sizeHint().width(), kHeight);
}

void QBSearchField::keyPressEvent(QKeyEvent* event) {
    std::optional<Command> command;
    switch (event->key()) {
        case Qt::Key_Up:
            command = Command::MoveUp;
            break;
        case Qt::Key_Down:
            command = Command::MoveDown;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            command = Command::InsertNewline;
            break;
        default:
            break;
    }
    if (!command) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepted even with no handler set, so the key does not travel on to a parent widget. The
    // base class is skipped, so Return does not emit returnPressed either.
    event->accept();
    if (m_commandHandler) {
        m_commandHandler(*command);
    }
}

void QBSearchField::paintEvent(QPaintEvent* event) {
    {
        // The rounded well first; the line edit draws text, placeholder and caret over it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 pixel pen is centred on its path, so the half pixel inset keeps the whole stroke
        // inside: at width 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
        const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(kFieldColor);
        painter.setPen(QPen(drawsFocusRing() ? kFocusRingColor : kBorderColor, 1));
        painter.drawRoundedRect(well, kCornerRadius, kCornerRadius);
    }
    // The painter above ended with its block; the base class opens its own, and a widget takes one
    // active painter at a time.
    QLineEdit::paintEvent(event);
}
