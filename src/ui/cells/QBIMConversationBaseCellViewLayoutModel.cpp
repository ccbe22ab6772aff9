/*
 * Answers null for any message and width; the function is static, so a call must name the typed
 * model to get a layout.
 */
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"

std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>
QBIMConversationBaseCellViewLayoutModel::layoutModelWithMessageModel(const QBIMMessageModel&,
                                                                     double) {
    return nullptr;
}
