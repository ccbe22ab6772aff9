#pragma once

#include <QPushButton>

// A flat button that shows the pointing-hand cursor while the pointer is over it. Its title is
// plain text: an "&" shows as itself, never as a shortcut mark.
class QBHandCursorButton : public QPushButton {
    Q_OBJECT

public:
    explicit QBHandCursorButton(QWidget* parent = nullptr);
    explicit QBHandCursorButton(const QString& title, QWidget* parent = nullptr);

    // Hides QPushButton::setText; title() returns what was given.
    void setText(const QString& title);
    const QString& title() const { return m_title; }

private:
    void QBHandCursorButton_commonInit();

    QString m_title;
};
