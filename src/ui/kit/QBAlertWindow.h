#pragma once

#include <QColor>
#include <QWidget>

class QGraphicsOpacityEffect;

// The dark rounded panel of a transient alert. It is a child widget laid over the window it
// belongs to, so it moves with that window and stays above its contents. Its opacity is that
// of the whole panel, contents included. Screen readers see it as a notification named with
// its text (QBAlertWindowAccessible).
class QBAlertWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    static inline const QColor kBackgroundColor = QColor(0, 0, 0);

    explicit QBAlertWindow(double cornerRadius, QWidget* parent = nullptr);

    void setCornerRadius(double radius);
    double cornerRadius() const { return m_cornerRadius; }

    double opacity() const;
    void setOpacity(double opacity);

Q_SIGNALS:
    // A press of a mouse button on the panel (its children included).
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double m_cornerRadius;
    QGraphicsOpacityEffect* m_opacityEffect;
};
