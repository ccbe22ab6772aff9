/*
 * Fills the sectioned list with a single fixed entry and turns a click on it into a call of the
 * block its owner has set.
 */
#include "ui/contacts/QBContactListViewController.h"

#include "foundation/QBLocalization.h"

QBContactListViewController::QBContactListViewController(QBContactListEnvironment environment,
                                                         QObject* parent)
    : QBContactSectionListViewController(std::move(environment), parent) {
    setListName(QBLocalized(kTitleKey));
}

void QBContactListViewController::viewDidLoad() {
    QBContactSectionListViewController::viewDidLoad();
    QBContatctListCellViewDepartmentItem addressBook;
    addressBook.title = QBLocalized(kAddressBookTitleKey);
    // One section of one entry; the untitled header is hidden, so it takes a row of height 0.
    setSectionTableViewModel(
        SectionModel({{Row(addressBook)}}, {QBSectionHeaderModel(QString(), true)}));
}

void QBContactListViewController::didClickDepartmentItem(
    const QBContatctListCellViewDepartmentItem& item) {
    (void)item;
    // Without a block the click does nothing; calling an empty std::function would throw.
    if (m_clickPersonAddressBookBlock) {
        m_clickPersonAddressBookBlock();
    }
}
