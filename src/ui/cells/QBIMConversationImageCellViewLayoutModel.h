#pragma once

#include <QRectF>
#include <QSizeF>

#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

// The layout of an image bubble: the picture's display size, from the size its sender declared,
// kept between 30 points and the bubble's width less the container's margin.
class QBIMConversationImageCellViewLayoutModel
    : public QBIMConversationBaseAvatarCellViewLayoutModel {
public:
    static constexpr double kMinimumSide = 30;
    // Shown while the declared size is unusable (missing, 0, negative, not a number): a square
    // placeholder, kept within the same bounds.
    static constexpr double kPlaceholderSide = 120;

    static std::shared_ptr<QBIMConversationImageCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);
    // The display size of an image of that size between the minimum and the maximum: very wide
    // or tall pictures are cut to a band, the others keep their aspect ratio.
    static QSizeF calculateDisplaySize(const QSizeF& imageSize, const QSizeF& minimumSize,
                                       const QSizeF& maximumSize);

    const QRectF& imageViewFrame() const { return m_imageViewFrame; }
    void setImageViewFrame(const QRectF& frame) { m_imageViewFrame = frame; }

private:
    QRectF m_imageViewFrame;
};
