#pragma once

#include <QWidget>

// The white disc behind a round avatar, a little larger than it, so a thin white ring shows
// around the picture whatever the background.
class QBAvatarRingView : public QWidget {
    Q_OBJECT

public:
    explicit QBAvatarRingView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
