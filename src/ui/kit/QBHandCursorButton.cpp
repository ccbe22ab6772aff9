#include "ui/kit/QBHandCursorButton.h"

#include <QApplication>
#include <QColor>
#include <QKeyEvent>

#include "ui/kit/QBKeyboardReach.h"

QBHandCursorButton::QBHandCursorButton(QWidget* parent) : QPushButton(parent) {
    QBHandCursorButton_commonInit();
}

QBHandCursorButton::QBHandCursorButton(const QString& title, QWidget* parent)
    : QPushButton(parent) {
    QBHandCursorButton_commonInit();
    setText(title);
}

void QBHandCursorButton::QBHandCursorButton_commonInit() {
    setFlat(true);
    // The widget's own cursor: the window system shows it exactly while the pointer is over the
    // button, and drops it when the button is hidden, moved away or leaves its window.
    setCursor(Qt::PointingHandCursor);
}

void QBHandCursorButton::keyPressEvent(QKeyEvent* event) {
    if (!QBKeyboardReach::pressOnReturn(this, event)) {
        QPushButton::keyPressEvent(event);
    }
}

void QBHandCursorButton::setText(const QString& title) {
    m_title = title;
    QString escaped = title;
    escaped.replace(QStringLiteral("&"), QStringLiteral("&&"));
    QPushButton::setText(escaped);
}

namespace {

// A flat button in the system font at fontSize points, drawn by the style sheet.
QBHandCursorButton* styledButton(const QString& title, double fontSize, QWidget* parent,
                                 const QString& styleSheet) {
    auto* button = new QBHandCursorButton(title, parent);
    QFont font = QApplication::font();
    font.setPointSizeF(fontSize);
    button->setFont(font);
    // Filled with the accent or framed by it, it shows the darker ring while it has the keys.
    button->setStyleSheet(styleSheet + QBKeyboardReach::focusRingStyleSheet());
    return button;
}

}  // namespace

QBHandCursorButton* QBHandCursorButton::primaryButton(const QString& title, double fontSize,
                                                      QWidget* parent) {
    return styledButton(
        title, fontSize, parent,
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                       " border-radius: %3px; }"
                       " QPushButton:pressed { background-color: %2; }"
                       " QPushButton:disabled { background-color: %4; }")
            .arg(QColor::fromRgb(kAccentColor).name(), QColor::fromRgb(kAccentPressedColor).name())
            .arg(kCornerRadius)
            .arg(QColor::fromRgb(kAccentDisabledColor).name()));
}

QBHandCursorButton* QBHandCursorButton::secondaryButton(const QString& title, double fontSize,
                                                        QWidget* parent) {
    return styledButton(
        title, fontSize, parent,
        QStringLiteral("QPushButton { background-color: white; color: %1; border: 1px solid %1;"
                       " border-radius: %3px; }"
                       " QPushButton:pressed { background-color: %2; }")
            .arg(QColor::fromRgb(kAccentColor).name(),
                 QColor::fromRgb(kSecondaryPressedColor).name())
            .arg(kCornerRadius));
}
