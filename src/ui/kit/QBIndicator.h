#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The spinning progress indicator: twelve spokes, the brightest one turning while animated.
class QBIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpokeCount = 12;
    // One turn per second.
    static constexpr int kStepMilliseconds = 1000 / kSpokeCount;

    explicit QBIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    // Shown, centred on its parent and animated in place of content, which is hidden meanwhile;
    // nothing when it already spins.
    void startAnimationInPlaceOf(QWidget* content);
    // Hidden and stopped; content shown again.
    void stopAnimationShowing(QWidget* content);
    void centreInParent();
    bool isAnimating() const { return m_timer.isActive(); }
    // The brightest spoke, 0 to kSpokeCount - 1.
    int step() const { return m_step; }

    // Shown (dimmed, still) when stopped; on by default.
    void setDisplayedWhenStopped(bool displayed);
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }

    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void QBIndicator_commonInit();

    QTimer m_timer;
    int m_step = 0;
    bool m_displayedWhenStopped = true;
    QColor m_color;
};
