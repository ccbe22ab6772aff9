#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The application's own images by name, from the compiled-in ":/images" folder: a drawing
// ("<name>.svg") is rendered at the size and pixel ratio asked for, so it stays sharp on any
// screen; otherwise "<name>.png" is scaled. A name with neither gives a null pixmap.
class QBImageResource {
public:
    QBImageResource() = delete;

    // A ratio of 0 draws for the sharpest screen the application has (at least 2 × 2 pixels a
    // point); smaller screens scale it down.
    static QPixmap pixmap(const QString& name, const QSize& size, qreal devicePixelRatio = 0);
    static qreal sharpestRatio();
    static bool exists(const QString& name);
};
