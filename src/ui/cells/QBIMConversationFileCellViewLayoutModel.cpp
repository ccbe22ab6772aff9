/*
 * Builds the layout of a file row by passing the fixed card size to the base class's height
 * calculation.
 */
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"

std::shared_ptr<QBIMConversationFileCellViewLayoutModel>
QBIMConversationFileCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double) {
    auto model = std::make_shared<QBIMConversationFileCellViewLayoutModel>();
    model->calculateHeightMessageModel(message, model->fileViewFrame().size());
    return model;
}
