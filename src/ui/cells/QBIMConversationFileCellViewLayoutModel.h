/*
 * Holds the frame of a file card for the row's layout; the width given to the factory is ignored.
 */
#pragma once

#include <QRectF>

#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

// The layout of a file card: always 310 x 70 points, whatever the width.
class QBIMConversationFileCellViewLayoutModel
    : public QBIMConversationBaseAvatarCellViewLayoutModel {
public:
    static constexpr double kCardWidth = 310;
    static constexpr double kCardHeight = 70;

    static std::shared_ptr<QBIMConversationFileCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);

    const QRectF& fileViewFrame() const { return m_fileViewFrame; }

private:
    // Set here and without a setter, so the factory can read the size from a fresh object.
    QRectF m_fileViewFrame{0, 0, kCardWidth, kCardHeight};
};
