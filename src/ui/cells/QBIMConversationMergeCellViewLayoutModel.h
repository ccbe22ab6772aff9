#pragma once

#include <QRectF>

#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

// The layout of a merged chat record: a title and up to three summary lines of 20 points with
// 5 points between them; the bubble sizes itself across.
class QBIMConversationMergeCellViewLayoutModel
    : public QBIMConversationBaseAvatarCellViewLayoutModel {
public:
    static constexpr int kMaximumLines = 3;
    static constexpr double kLineHeight = 20;
    static constexpr double kLineGap = 5;

    static std::shared_ptr<QBIMConversationMergeCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);
    // 20 (n + 1) + 5 (n + 2) for n summary lines.
    static double contentHeightForLines(int lines);

    const QRectF& mergeViewFrame() const { return m_mergeViewFrame; }
    void setMergeViewFrame(const QRectF& frame) { m_mergeViewFrame = frame; }

private:
    QRectF m_mergeViewFrame;
};
