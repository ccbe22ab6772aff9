#include "ui/contacts/QBContactListEnterpriseAddressCellView.h"

#include "ui/contacts/QBContactListExpandCellView.h"

QBContactListEnterpriseAddressCellView::QBContactListEnterpriseAddressCellView(QWidget* parent)
    : QBContactListPersonCellView(parent) {
    setLevel(0);
}

void QBContactListEnterpriseAddressCellView::setLevel(int level) {
    m_level = qMax(0, level);
    // Level with the names of the branch rows above it.
    using Branch = QBContactListExpandCellView;
    setAvatarLeft(m_level * Branch::kIndentPerLevel + Branch::kArrowWidth);
}
