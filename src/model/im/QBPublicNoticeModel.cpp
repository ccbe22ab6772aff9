/*
 * Converts a reply's list of notice dictionaries into models through the shared ObjectItem
 * template.
 */
#include "model/im/QBPublicNoticeModel.h"

QBPublicNoticeModel::QBPublicNoticeModel() = default;

QList<QBPublicNoticeModel::Ptr> QBPublicNoticeModel::itemsWithDictionaryItems(
    const QVariant& list) {
    return ObjectItem::itemsWithDictionaryItems<QBPublicNoticeModel>(list);
}
