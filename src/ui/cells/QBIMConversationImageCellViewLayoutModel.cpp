/*
 * Turns the size an image message declares into the bubble's display size and the row's height. An
 * unusable size is replaced by a square placeholder first, and the result then passes through the
 * same scaling as a real one.
 */
#include "ui/cells/QBIMConversationImageCellViewLayoutModel.h"

#include <algorithm>
#include <cmath>

#include "model/im/QBIMImageModel.h"

namespace {

bool usable(double side) {
    return std::isfinite(side) && side > 0;
}

}  // namespace

QSizeF QBIMConversationImageCellViewLayoutModel::calculateDisplaySize(const QSizeF& imageSize,
                                                                      const QSizeF& minimumSize,
                                                                      const QSizeF& maximumSize) {
    const double w = imageSize.width();
    const double h = imageSize.height();
    // Both sides are divisors below, so a zero side ends here.
    if (w == 0 || h == 0) {
        return {0, 0};
    }
    const double mw = minimumSize.width();
    const double mh = minimumSize.height();
    const double maxW = maximumSize.width();
    const double maxH = maximumSize.height();
    double width = w;
    double height = h;
    if (w / h > maxW / mh) {
        // Too wide for the bounds: the shape is replaced by the widest one allowed and scaled
        // below. With bounds 30 and 300, 3000 x 100 becomes 1000 x 100 here and 300 x 30 at the
        // end.
        height = std::max(mh, h);
        width = height * maxW / mh;
    } else if (w / h < mw / maxH) {
        width = std::max(mw, w);
        height = width / mw * maxH;
    }
    if (width >= height) {
        if (width > maxW) {
            return {maxW, height / width * maxW};
        }
        if (width >= mw) {
            return {width, height};
        }
        // Even the longer side is under the minimum, so the picture grows until the shorter one
        // reaches it: 20 x 10 becomes 60 x 30.
        return {width / height * mh, mh};
    }
    if (height > maxH) {
        return {width / height * maxH, maxH};
    }
    if (height >= mh) {
        return {width, height};
    }
    return {mw, height / width * mw};
}

std::shared_ptr<QBIMConversationImageCellViewLayoutModel>
QBIMConversationImageCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double preferedWidth) {
    auto model = std::make_shared<QBIMConversationImageCellViewLayoutModel>();
    // A view narrower than the margins still gets room for the smallest picture.
    const double maximum = std::max(
        preferedWidth - bubbleContainerViewWidthIntervalMessageModel(message), kMinimumSide);
    // A message that is not an image gets 0 x 0, which the check below turns into the placeholder.
    const auto* image = dynamic_cast<const QBIMImageModel*>(&message);
    QSizeF declared = image != nullptr ? image->imageSize() : QSizeF(0, 0);
    // The size comes from the sender: only a usable one is believed (nothing is ever allocated
    // by it; it only shapes the row).
    if (!usable(declared.width()) || !usable(declared.height())) {
        declared = QSizeF(kPlaceholderSide, kPlaceholderSide);
    }
    const QSizeF display = calculateDisplaySize(declared, QSizeF(kMinimumSide, kMinimumSide),
                                                QSizeF(maximum, maximum));
    model->setImageViewFrame(QRectF(QPointF(0, 0), display));
    model->calculateHeightMessageModel(message, display);
    return model;
}
