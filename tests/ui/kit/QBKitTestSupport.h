#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#include "support/QBTestSupport.h"

// Small helpers the window toolkit's widget tests share.
namespace QBKitTest {

// Shows a top-level widget and waits until the platform has put it on screen.
inline bool showAndWait(QWidget* widget) {
    widget->show();
    return QBTest::waitUntil(
        [&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
}

// Gives a widget an opaque background of one colour, so drawn pixels can be counted.
inline void fillBackground(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// How many pixels of the image differ clearly from the colour.
inline int pixelsUnlike(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) >
                60) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace QBKitTest
