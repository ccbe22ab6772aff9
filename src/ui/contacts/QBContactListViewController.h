#pragma once

#include <functional>

#include "ui/contacts/QBContactSectionListViewController.h"

// The first page of the personal tab: one row, "NotCommonlyUsedContacts", that opens the
// personal address book over it.
class QBContactListViewController : public QBContactSectionListViewController {
    Q_OBJECT

public:
    static inline const QString kTitleKey = QStringLiteral("PersonalContact");
    static inline const QString kAddressBookTitleKey = QStringLiteral("NotCommonlyUsedContacts");

    explicit QBContactListViewController(QBContactListEnvironment environment,
                                         QObject* parent = nullptr);

    void setClickPersonAddressBookBlock(std::function<void()> block) {
        m_clickPersonAddressBookBlock = std::move(block);
    }

protected:
    void viewDidLoad() override;
    void didClickDepartmentItem(const QBContatctListCellViewDepartmentItem& item) override;

private:
    std::function<void()> m_clickPersonAddressBookBlock;
};
