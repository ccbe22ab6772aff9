#pragma once

#include <QColor>
#include <QWidget>

#include <utility>

// The body of a message bubble: a rounded rectangle filled with a horizontal gradient, start
// colour at the left, end colour at the right. Each direction says which theme colours; they
// are read on every paint, so a newly applied theme shows on the next redraw.
class QBIMBubbleBackgroundView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 15;

    explicit QBIMBubbleBackgroundView(QWidget* parent = nullptr);

    // Start and end colour of the current theme.
    virtual std::pair<QColor, QColor> gradientColors() const = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
