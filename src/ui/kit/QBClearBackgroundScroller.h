#pragma once

#include <QScrollBar>

// A scroll bar that draws only its knob, never its track, so what lies under it shows through.
// The knob can be drawn translucent.
class QBClearBackgroundScroller : public QScrollBar {
    Q_OBJECT

public:
    explicit QBClearBackgroundScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    double knobAlpha() const { return m_knobAlpha; }
    void setKnobAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_knobAlpha = 1.0;
};
