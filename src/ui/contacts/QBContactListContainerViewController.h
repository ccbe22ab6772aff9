#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "ui/contacts/QBContactBaseListViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListEnvironment.h"
#include "ui/contacts/QBContactListGroupChatViewController.h"
#include "ui/contacts/QBContactListViewController.h"
#include "ui/contacts/QBContactTabViewItem.h"
#include "ui/shell/QBBaseSearchViewController.h"
#include "ui/shell/QBContactListPage.h"

class QBBranchInfo;
class QBChildPageSlot;
class QBContactListBackControl;
class QBContactListPersonAddressViewController;
class QBContactModel;
class QBContactTabView;
class QBIMConversationManager;

// The list side of the contacts tab: the search bar, a strip of up to three icon tabs (the
// company directory, personal contacts, group chats), a bar with the page's title, a back arrow
// and a refresh button, and the page of the chosen tab. It hands what the user chooses to its
// owner through blocks: the main window shows a person's card or a branch's page beside it; the
// create-chat window runs it in picker mode, where a choice picks a person.
//
// Blocks are looked up when a page reports, not when the page is made, so an owner may set
// them after the view has loaded.
class QBContactListContainerViewController : public QBBaseSearchViewController,
                                             public QBContactListPage {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using SelectedContacts = QBContactBaseListViewController::SelectedContacts;

    static constexpr int kTabViewHeight = 60;
    static inline const QString& kEnterpriseTitleKey =
        QBContactListEnterpriseAddressViewController::kTitleKey;
    static inline const QString& kPersonalTitleKey = QBContactListViewController::kTitleKey;
    static inline const QString& kGroupChatTitleKey =
        QBContactListGroupChatViewController::kTitleKey;

    // The current account's.
    explicit QBContactListContainerViewController(QObject* parent = nullptr);
    explicit QBContactListContainerViewController(QBContactListEnvironment environment,
                                                  QObject* parent = nullptr);
    ~QBContactListContainerViewController() override;

    // QBContactListPage
    QBBaseViewController* pageViewController() override { return this; }
    void setDidSelectedEmplyoeesBlock(std::function<void(const Contact&)> block) override {
        m_didSelectedEmplyoeesBlock = std::move(block);
    }
    void setDidSelectedBranchBlock(std::function<void(const QBBranchInfo&)> block) override {
        m_didSelectedBranchBlock = std::move(block);
    }
    void setShowBlankPageBlock(std::function<void()> block) override {
        m_showBlankPageBlock = std::move(block);
    }

    // Picker mode: set before the view loads.
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool isEdit) { m_isEdit = isEdit; }
    void setDidSelectedMultipleEmplyoeesBlock(std::function<void(const Contacts&)> block) {
        m_didSelectedMultipleEmplyoeesBlock = std::move(block);
    }
    void setDidUnselectedMultipleEmplyoeesBlock(std::function<void(const Contacts&)> block) {
        m_didUnselectedMultipleEmplyoeesBlock = std::move(block);
    }
    // Asked before a branch is ticked, with how many people the tick would add; false refuses
    // it before the branch's people are gathered.
    void setShouldSelectMultipleEmplyoeesBlock(std::function<bool(qsizetype newPeople)> block) {
        m_shouldSelectMultipleEmplyoeesBlock = std::move(block);
    }
    // The picked contacts by lower-case address; handed on to the pages made so far.
    void setSelectedAccountDict(const SelectedContacts& selected);
    const SelectedContacts& selectedAccountDict() const { return m_selectedAccountDict; }
    // Ticked people who cannot be unticked (shown faded); handed on before the next picks.
    void setLockedAccountDict(const SelectedContacts& locked);
    const SelectedContacts& lockedAccountDict() const { return m_lockedAccountDict; }

    void showVCWithItem(const QBContactTabViewItem& item);
    void showViewController(QBContactBaseListViewController* page, const QString& title);
    void showPersonAddressBookVC();

    const QBContactListEnvironment& contactEnvironment() const { return m_contactEnvironment; }
    QBContactTabView* tabView() const;
    QBContactListBackControl* backControl() const;
    const std::optional<QBContactTabViewItem>& currentItem() const { return m_currentItem; }
    QBContactBaseListViewController* currentVC() const { return m_currentVC; }
    QBContactBaseListViewController* secondaryVC() const { return m_secondaryVC; }
    // Each page is made on first use and kept.
    QBContactListEnterpriseAddressViewController* enterpriseAddressViewController();
    QBContactListViewController* contactListVC();
    QBContactListPersonAddressViewController* personAddressViewController();
    QBContactListGroupChatViewController* groupChatVC();
    bool hasMadeGroupChatVC() const;

protected:
    void viewDidLoad() override;

private:
    QList<QBContactTabViewItem> tabItems();
    void createTabView();
    void setupBackControl();
    void didChooseSearchedContact(const Contact& contact);
    void openConversationWithGroup(const std::shared_ptr<QBIMGroupModel>& group);
    // What the detail side shows changes: every way goes through these, so a person's card
    // still on its way never replaces what was chosen after it.
    void reportContact(const Contact& contact);
    void reportBranch(const QBBranchInfo& branch);
    void showBlankPage();
    void shownDidChange();

    QBContactListEnvironment m_contactEnvironment;
    bool m_isEdit = false;
    SelectedContacts m_selectedAccountDict;
    SelectedContacts m_lockedAccountDict;
    std::function<void(const Contact&)> m_didSelectedEmplyoeesBlock;
    std::function<void(const QBBranchInfo&)> m_didSelectedBranchBlock;
    std::function<void()> m_showBlankPageBlock;
    std::function<void(const Contacts&)> m_didSelectedMultipleEmplyoeesBlock;
    std::function<void(const Contacts&)> m_didUnselectedMultipleEmplyoeesBlock;
    std::function<bool(qsizetype)> m_shouldSelectMultipleEmplyoeesBlock;

    QPointer<QBContactTabView> m_tabView;
    QPointer<QBContactListBackControl> m_backControl;
    QPointer<QWidget> m_pageHost;
    QBChildPageSlot* m_pageSlot = nullptr;
    QBChildPageSlot* m_secondarySlot = nullptr;
    QPointer<QBContactListEnterpriseAddressViewController> m_enterpriseAddressViewController;
    QPointer<QBContactListViewController> m_contactListVC;
    QPointer<QBContactListPersonAddressViewController> m_personAddressViewController;
    QPointer<QBContactListGroupChatViewController> m_groupChatVC;
    std::optional<QBContactTabViewItem> m_currentItem;
    QPointer<QBContactBaseListViewController> m_currentVC;
    QPointer<QBContactBaseListViewController> m_secondaryVC;
};
