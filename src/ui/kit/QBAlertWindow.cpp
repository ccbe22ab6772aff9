/*
 * Paints a rounded black panel and keeps its opacity in a graphics effect, so one number fades
 * background and child widgets together; that number starts at 0, which leaves a new panel
 * invisible until setOpacity raises it.
 */
#include "ui/kit/QBAlertWindow.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/QBAlertWindowAccessible.h"

QBAlertWindow::QBAlertWindow(double cornerRadius, QWidget* parent)
    : QWidget(parent),
      m_cornerRadius(cornerRadius),
      m_opacityEffect(new QGraphicsOpacityEffect(this)) {
    QBAlertWindowAccessible::install();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_opacityEffect->setOpacity(0.0);
    // The widget owns the effect from here and deletes it if another is set, which would leave
    // m_opacityEffect dangling.
    setGraphicsEffect(m_opacityEffect);
}

void QBAlertWindow::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

double QBAlertWindow::opacity() const {
    return m_opacityEffect->opacity();
}

void QBAlertWindow::setOpacity(double opacity) {
    m_opacityEffect->setOpacity(opacity);
}

void QBAlertWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, kBackgroundColor);
}

void QBAlertWindow::mousePressEvent(QMouseEvent* event) {
    // An accepted press stops here instead of going on to the parent widget.
    event->accept();
    Q_EMIT pressed();
}
