#include "ui/kit/QBHandCursorButton.h"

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

void QBHandCursorButton::setText(const QString& title) {
    m_title = title;
    QString escaped = title;
    escaped.replace(QStringLiteral("&"), QStringLiteral("&&"));
    QPushButton::setText(escaped);
}
