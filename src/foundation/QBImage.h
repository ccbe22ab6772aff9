#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// Image helpers the windows share: encode, tile, border, crop, scale, blur and tag. Sizes and
// positions are in pixels of the source image, in Qt's coordinates (origin top left, y down).
// New images are ARGB32 premultiplied with a device pixel ratio of 1. Functions are stateless
// and may run on any thread; a null QImage means "no image".
namespace QBImage {

// JPEG bytes at a quality factor of 0 (smallest) to 1 (best); empty for a null image or when
// no JPEG writer is available.
QByteArray qb_jpegDataWithFactor(const QImage& image, double factor);

QSize imageSize(const QImage& image);

// The images side by side (vertically false) or one above the other (true), the first image
// at the left or at the top. Along the main axis there is one spacing before the first image
// and one between images, none after the last; across it, one spacing on each side. Images
// narrower than a column keep to its left edge; images shorter than a row keep to its bottom.
QImage imageByTilingImages(const QList<QImage>& images, double spacingX, double spacingY,
                           bool vertically);

// The same size, with a grey frame of line width w drawn over the image. The frame's right
// side sits 1.5 w further in than the others.
QImage imageBorderedWithInset(const QImage& image, double w);
// Larger by 2 w in each direction, the image centred, with a 2-pixel grey frame at the edge.
QImage imageBorderedWithOutset(const QImage& image, double w);

// The part of the image inside newRect, as an image of newRect's size; parts of the rectangle
// outside the image stay transparent. Null for a null or empty source or an empty rectangle.
QImage imageResize(const QImage& image, const QRectF& newRect);
// The whole image scaled to newSize with smooth interpolation. Null for a null or empty
// source or an empty target size.
QImage imageResize(const QImage& image, const QSizeF& newSize);

// A Gaussian blur (sigma 10). The blur spreads beyond the source, so the result is larger
// by gaussianBlurMargin() on each side; what lies outside the source starts transparent.
QImage gaussianBlurImage(const QImage& image);
int gaussianBlurMargin();

// An unsigned tag kept with the image data; copies share it. 0 when never set. A null image
// cannot hold a tag.
void setTag(QImage& image, quint64 tag);
quint64 tag(const QImage& image);

}  // namespace QBImage
