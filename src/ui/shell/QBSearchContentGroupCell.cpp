/*
 * Fills the inherited organization row from a group, and blanks both title and picture for a null
 * group so that nothing of an earlier group remains.
 */
#include "ui/shell/QBSearchContentGroupCell.h"

#include "model/im/QBIMGroupModel.h"

QBSearchContentGroupCell::QBSearchContentGroupCell(QWidget* parent)
    : QBContactListOrganizationCellView(parent) {}

void QBSearchContentGroupCell::setGroup(const std::shared_ptr<QBIMGroupModel>& group) {
    setTitle(group ? group->groupName() : QString());
    if (group) {
        setAvatarWithUrl(group->avatarUrl(), group->avatarPlaceHolder());
    } else {
        setAvatarWithUrl(QString(), QImage());
    }
}
