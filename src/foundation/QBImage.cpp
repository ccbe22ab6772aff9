/*
 * Makes new images from given ones by tiling, framing, cropping, scaling and blurring, encodes
 * JPEG bytes, and keeps a number in an image's text. The drawing functions start from a
 * transparent canvas, stop if it is null, and paint the source in by its pixel rectangle, so a
 * device pixel ratio does not disturb the layout. The blur works on raw pixels instead, in one
 * horizontal and one vertical pass. Its reach and the margin reported to callers are the same
 * constant and have to stay so, or callers would misplace the enlarged result.
 */
#include "foundation/QBImage.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "foundation/QBColor.h"

namespace {

// The blur reads and writes scan lines as QRgb, which relies on this format having 32 bits per
// pixel with premultiplied channels.
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
constexpr int kJpegBestQuality = 100;
constexpr double kOutsetFrameWidth = 2.0;
// Kept out of the way of the keys image files use for their own texts.
const QString kTagKey = QStringLiteral("qb.image.tag");

constexpr double kBlurSigma = 10.0;
// Three sigmas hold all but a fraction of a percent of the kernel's weight; beyond that the
// blur is invisible, so it is both the kernel's reach and the growth of the result.
constexpr int kBlurRadius = static_cast<int>(3 * kBlurSigma);

QImage blankImage(const QSize& size) {
    // Empty means that either side is zero or negative. The null image returned then is what
    // callers test to stop early.
    if (size.isEmpty()) {
        return {};
    }
    QImage result(size, kFormat);
    // A new QImage has uninitialised pixels, so areas that are not painted later would show
    // garbage without this.
    result.fill(Qt::transparent);
    return result;
}

QSize ceilSize(double width, double height) {
    // Rounds up so that a fractional extent still fits: 10.2 by 5 becomes 11 by 5.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Pixel rectangle of the image, ignoring any device pixel ratio it carries.
QRectF pixelRect(const QImage& image) {
    return QRectF(QPointF(0, 0), QSizeF(image.size()));
}

bool isUsable(const QImage& image) {
    return !image.isNull() && !image.size().isEmpty();
}

void strokeGreyFrame(QImage& canvas, const QPainterPath& path, double lineWidth) {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path and covers half its width on each side, so callers move the
    // path inward by half the width to keep the line on the canvas.
    QPen pen(QBColor::greyColor(), lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

std::vector<float> gaussianKernel() {
    std::vector<float> kernel(2 * kBlurRadius + 1);
    double sum = 0;
    for (int i = -kBlurRadius; i <= kBlurRadius; ++i) {
        // Weight before scaling: 1 at the centre and exp(-0.5), about 0.61, at a distance of 10.
        // The index is shifted by the radius, so offsets -30 to 30 fill slots 0 to 60.
        const double weight = std::exp(-(i * i) / (2 * kBlurSigma * kBlurSigma));
        kernel[static_cast<size_t>(i + kBlurRadius)] = static_cast<float>(weight);
        sum += weight;
    }
    // Scales the weights to a sum of 1, so that a uniform area keeps its brightness.
    for (float& weight : kernel) {
        weight = static_cast<float>(weight / sum);
    }
    return kernel;
}

using Pixel = std::array<float, 4>;  // premultiplied A, R, G, B

}  // namespace

namespace QBImage {

QByteArray qb_jpegDataWithFactor(const QImage& image, double factor) {
    if (image.isNull()) {
        return {};
    }
    // Clamped before scaling, so 0.8 gives quality 80 and 2.0 gives 100.
    const auto quality = static_cast<int>(
        std::lround(std::clamp(static_cast<float>(factor), 0.0f, 1.0f) * kJpegBestQuality));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // On failure the buffer may already hold some bytes; they are dropped so that a caller gets a
    // whole image or nothing.
    if (!image.save(&buffer, "JPG", quality)) {
        return {};
    }
    return data;
}

QSize imageSize(const QImage& image) {
    return image.size();
}

QImage imageByTilingImages(const QList<QImage>& images, double spacingX, double spacingY,
                           bool vertically) {
    double mainExtent = 0;
    double crossExtent = 0;
    for (const QImage& image : images) {
        // Each image brings one spacing along the main axis. Three images 10 wide with spacing 5
        // give a row of 45, with the images at x 5, 20 and 35. A null image counts as 0 by 0 but
        // still adds its spacing.
        const double along = vertically ? image.height() + spacingY : image.width() + spacingX;
        const double across = vertically ? image.width() : image.height();
        mainExtent += along;
        crossExtent = std::max(crossExtent, across);
    }
    const QSize size = vertically ? ceilSize(crossExtent + 2 * spacingX, mainExtent)
                                  : ceilSize(mainExtent, crossExtent + 2 * spacingY);
    QImage result = blankImage(size);
    // An empty list ends here, since its main extent is 0.
    if (result.isNull()) {
        return result;
    }
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // Laid out from the bottom up, as a column is read from its base: a column's last image
    // sits lowest, and images shorter than a row rest on its bottom spacing.
    double x = spacingX;
    double fromBottom = spacingY;
    const int count = static_cast<int>(images.size());
    for (int i = 0; i < count; ++i) {
        // A column is filled from the bottom, so the list is read backwards to leave the first
        // image on top.
        const QImage& image = vertically ? images.at(count - 1 - i) : images.at(i);
        // Turns the distance from the bottom into Qt's y from the top. In a row 40 high with
        // spacing 5, an image 10 high gets top 25.
        const double top = result.height() - fromBottom - image.height();
        if (!image.isNull()) {
            painter.drawImage(QRectF(QPointF(x, top), QSizeF(image.size())), image,
                              pixelRect(image));
        }
        if (vertically) {
            fromBottom += image.height() + spacingY;
        } else {
            x += image.width() + spacingX;
        }
    }
    return result;
}

QImage imageBorderedWithInset(const QImage& image, double w) {
    QImage result = blankImage(image.size());
    if (result.isNull()) {
        return result;
    }
    {
        // The inner block ends this painter before strokeGreyFrame opens its own, as an image can
        // have only one active painter.
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(pixelRect(image), image, pixelRect(image));
    }
    const double width = result.width();
    const double height = result.height();
    QPainterPath frame(QPointF(w / 2, w / 2));
    // For a width of 100 and w 2 the right line is centred on x 96 and covers 95 to 97, while the
    // left one covers 0 to 2.
    frame.lineTo(width - 2 * w, w / 2);
    frame.lineTo(width - 2 * w, height - w / 2);
    frame.lineTo(w / 2, height - w / 2);
    frame.closeSubpath();
    strokeGreyFrame(result, frame, w);
    return result;
}

QImage imageBorderedWithOutset(const QImage& image, double w) {
    QImage result = blankImage(ceilSize(image.width() + 2 * w, image.height() + 2 * w));
    if (result.isNull()) {
        return result;
    }
    // A null image counts as 0 by 0, so with a positive w the result is still a framed canvas of 2
    // w by 2 w.
    if (!image.isNull()) {
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(QPointF(w, w), QSizeF(image.size())), image, pixelRect(image));
    }
    // The frame's width does not depend on w. A 100 by 50 image with w 5 gives 110 by 60, with the
    // image at (5, 5) and the frame on the outer 2 pixels. With w below 2 the frame covers part of
    // the image.
    const double inset = kOutsetFrameWidth / 2;
    const QRectF edge = QRectF(result.rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath frame;
    frame.addRect(edge);
    strokeGreyFrame(result, frame, kOutsetFrameWidth);
    return result;
}

QImage imageResize(const QImage& image, const QRectF& newRect) {
    if (!isUsable(image)) {
        return {};
    }
    QImage result = blankImage(ceilSize(newRect.width(), newRect.height()));
    const QRectF source = newRect.intersected(pixelRect(image));
    // A rectangle wholly outside the image returns the transparent canvas, not a null image.
    if (result.isNull() || source.isEmpty()) {
        return result;
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Moves the visible part to its place in the crop without scaling. For a rectangle at (-10, 0)
    // of 50 by 50 on a 100 by 100 image, the source is 40 by 50 and lands at x 10, leaving ten
    // transparent columns.
    painter.drawImage(source.translated(-newRect.topLeft()), image, source);
    return result;
}

QImage imageResize(const QImage& image, const QSizeF& newSize) {
    if (!isUsable(image)) {
        return {};
    }
    const QSize target = ceilSize(newSize.width(), newSize.height());
    if (target.isEmpty()) {
        return {};
    }
    // Converted before scaling, so that smoothing mixes premultiplied values and transparent
    // pixels do not tint the edges.
    QImage scaled = image.convertToFormat(kFormat).scaled(target, Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation);
    // A ratio taken over from the source would make the result draw at a different size than its
    // pixels.
    scaled.setDevicePixelRatio(1.0);
    return scaled;
}

int gaussianBlurMargin() {
    return kBlurRadius;
}

QImage gaussianBlurImage(const QImage& image) {
    if (!isUsable(image)) {
        return {};
    }
    const QImage source = image.convertToFormat(kFormat);
    const int width = source.width();
    const int height = source.height();
    const int margin = kBlurRadius;
    const int outWidth = width + 2 * margin;
    const int outHeight = height + 2 * margin;
    // The kernel is separable, so two passes of up to 61 weights replace up to 3,721 per pixel. A
    // 100 by 50 source goes through a 160 by 50 buffer to a 160 by 110 result.
    const std::vector<float> kernel = gaussianKernel();
    const auto index = [](int x, int y, int rowLength) {
        // Widened before multiplying, so that a large image does not overflow int.
        return static_cast<size_t>(y) * static_cast<size_t>(rowLength) + static_cast<size_t>(x);
    };

    // Premultiplied channels, so colour does not bleed from fully transparent pixels.
    std::vector<Pixel> input(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            input[index(x, y, width)] = {static_cast<float>(qAlpha(p)), static_cast<float>(qRed(p)),
                                         static_cast<float>(qGreen(p)),
                                         static_cast<float>(qBlue(p))};
        }
    }

    // Across: only the source's rows carry anything yet, each widened by the margin.
    std::vector<Pixel> across(static_cast<size_t>(outWidth) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int ox = 0; ox < outWidth; ++ox) {
            const int centre = ox - margin;
            // The window is cut at the source's edges and the weights are not rescaled, so missing
            // neighbours count as transparent and the edge fades out. At ox 0 the centre is -30
            // and only column 0 is in reach, with the last and smallest weight.
            const int from = std::max(0, centre - kBlurRadius);
            const int to = std::min(width - 1, centre + kBlurRadius);
            Pixel sum{};
            for (int sx = from; sx <= to; ++sx) {
                const float weight = kernel[static_cast<size_t>(sx - centre + kBlurRadius)];
                const Pixel& p = input[index(sx, y, width)];
                for (size_t c = 0; c < 4; ++c) {
                    sum[c] += p[c] * weight;
                }
            }
            across[index(ox, y, outWidth)] = sum;
        }
    }

    // Down: every output row gathers from the source rows within reach.
    QImage result(outWidth, outHeight, kFormat);
    // The result was not filled beforehand; this loop writes every pixel of it.
    for (int oy = 0; oy < outHeight; ++oy) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(oy));
        const int centre = oy - margin;
        const int from = std::max(0, centre - kBlurRadius);
        const int to = std::min(height - 1, centre + kBlurRadius);
        for (int ox = 0; ox < outWidth; ++ox) {
            Pixel sum{};
            for (int sy = from; sy <= to; ++sy) {
                const float weight = kernel[static_cast<size_t>(sy - centre + kBlurRadius)];
                const Pixel& p = across[index(ox, sy, outWidth)];
                for (size_t c = 0; c < 4; ++c) {
                    sum[c] += p[c] * weight;
                }
            }
            const int alpha = std::clamp(static_cast<int>(std::lround(sum[0])), 0, 255);
            // A premultiplied channel never exceeds alpha; rounding must not make it so.
            const auto channel = [alpha](float v) {
                return std::clamp(static_cast<int>(std::lround(v)), 0, alpha);
            };
            // The values are premultiplied already, so they are packed as they are; premultiplying
            // again would darken translucent areas.
            line[ox] = qRgba(channel(sum[1]), channel(sum[2]), channel(sum[3]), alpha);
        }
    }
    return result;
}

void setTag(QImage& image, quint64 tag) {
    // Stored as decimal text. Copies made earlier keep their old tag, because changing the text
    // detaches this image from them.
    image.setText(kTagKey, QString::number(tag));
}

quint64 tag(const QImage& image) {
    // A missing text converts to 0, so a stored tag of 0 cannot be told from none.
    return image.text(kTagKey).toULongLong();
}

}  // namespace QBImage
