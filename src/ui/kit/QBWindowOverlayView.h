#pragma once

#include <QWidget>

// A view that always covers the whole of the window it is put in and lets the mouse through:
// the base of the layers a window keeps under or over its contents (a popover's backing panel,
// its hairline frame).
class QBWindowOverlayView : public QWidget {
    Q_OBJECT

public:
    explicit QBWindowOverlayView(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
