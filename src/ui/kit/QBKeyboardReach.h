#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QWidget;

// Makes a button that draws itself (an image, a flat icon) reachable from the keyboard: Tab and
// Backtab stop on it, Return, Enter and Space press it, and a ring in the accent colour shows
// that it has the keys. A click still leaves the keys where they were. Disabled while it has the
// keys, it takes them back when enabled again, unless they were moved on meanwhile.
class QBKeyboardReach : public QObject {
    Q_OBJECT

public:
    static constexpr int kRingWidth = 2;
    // A dynamic property: set true on a button that paints the ring itself.
    static constexpr const char* kPaintsOwnRing = "qb_paintsOwnRing";
    static constexpr QRgb kRingColor = 0x3E82DC;
    // The ring of a button filled with the accent (or framed by it), where a ring in the accent
    // would not show: dark enough to stand out on the accent and on white.
    static constexpr QRgb kRingOnAccentColor = 0x173A6B;

    // The rule a push button drawn by a style sheet adds to its sheet so that it shows a ring
    // while it has the keys.
    static QString focusRingStyleSheet();

    static void makeReachable(QAbstractButton* button);
    // Presses the button for Return or Enter without modifiers, as Space does; true when the
    // key was one of those. For buttons that handle their own keys and ring.
    static bool pressOnReturn(QAbstractButton* button, const QKeyEvent* key);
    // Draws the ring over a widget that paints itself and has the keys; for buttons that paint
    // their own ring (called at the end of their paint).
    static void paintRing(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QBKeyboardReach(QObject* parent = nullptr);
    static QBKeyboardReach* shared();

    // The button whose own painting is under way, inside the ring's paint.
    QPointer<QObject> m_painting;
};
