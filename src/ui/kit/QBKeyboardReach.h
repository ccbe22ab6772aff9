#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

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
    static constexpr QRgb kRingColor = 0x3E82DC;

    static void makeReachable(QAbstractButton* button);
    // Presses the button for Return or Enter without modifiers, as Space does; true when the
    // key was one of those. For buttons that handle their own keys and ring.
    static bool pressOnReturn(QAbstractButton* button, const QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QBKeyboardReach(QObject* parent = nullptr);
    static QBKeyboardReach* shared();
    static void paintRing(QWidget* widget);

    // The button whose own painting is under way, inside the ring's paint.
    QPointer<QObject> m_painting;
};
