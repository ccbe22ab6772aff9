#pragma once

#include <QPushButton>

// A flat button that shows the pointing-hand cursor while the pointer is over it. Its title is
// plain text: an "&" shows as itself, never as a shortcut mark.
class QBHandCursorButton : public QPushButton {
    Q_OBJECT

public:
    explicit QBHandCursorButton(QWidget* parent = nullptr);
    explicit QBHandCursorButton(const QString& title, QWidget* parent = nullptr);

    // The primary button of the application's pages: a white title on the accent colour,
    // darker while pressed, faded while disabled, corners of 5 points, the system font at
    // fontSize points. Both show a ring while they have the keys.
    static QBHandCursorButton* primaryButton(const QString& title, double fontSize,
                                             QWidget* parent);
    // The secondary button beside a primary one: the accent colour as title and 1-point border
    // on white, a light accent tint while pressed, the same corners and font.
    static QBHandCursorButton* secondaryButton(const QString& title, double fontSize,
                                               QWidget* parent);
    static constexpr QRgb kAccentColor = 0x3E82DC;
    static constexpr QRgb kAccentPressedColor = 0x3978CE;
    // The accent at an eighth on white.
    static constexpr QRgb kSecondaryPressedColor = 0xE8F0FB;
    // A primary button that cannot be pressed: the accent faded towards white.
    static constexpr QRgb kAccentDisabledColor = 0xA9C8F0;
    static constexpr int kCornerRadius = 5;

    // Hides QPushButton::setText; title() returns what was given.
    void setText(const QString& title);
    const QString& title() const { return m_title; }

protected:
    // Return and Enter press it wherever it stands, as Space does (Qt's push button takes them
    // only as a dialog's default).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void QBHandCursorButton_commonInit();

    QString m_title;
};
