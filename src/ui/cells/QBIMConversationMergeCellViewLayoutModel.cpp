/*
 * Derives a merged record's row height from its number of messages, counting at most
 * kMaximumLines.
 */
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"

#include <algorithm>

#include "model/im/QBIMMessageModel.h"

// Three summary lines give 20 x 4 + 5 x 5 = 105; a record without messages keeps its title, 20 + 5
// x 2 = 30.
double QBIMConversationMergeCellViewLayoutModel::contentHeightForLines(int lines) {
    return kLineHeight * (lines + 1) + kLineGap * (lines + 2);
}

std::shared_ptr<QBIMConversationMergeCellViewLayoutModel>
QBIMConversationMergeCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double) {
    auto model = std::make_shared<QBIMConversationMergeCellViewLayoutModel>();
    const int lines =
        static_cast<int>(std::min<qsizetype>(message.messages().size(), kMaximumLines));
    const double height = contentHeightForLines(lines);
    model->calculateHeightMessageModel(message, QSizeF(0, height));
    model->setMergeViewFrame(QRectF(0, 0, 0, height));
    return model;
}
