/*
 * Switches the contacts tab between its list pages and passes what is chosen in them to the
 * owner's blocks. A tab click runs showVCWithItem, which remembers the item, gets the matching
 * page and hands it to showViewController. The personal address book is laid over the current page
 * through a second slot, and the back bar takes it away by showing the remembered item again.
 * Pages are made on first use and then kept. In edit mode the same pages work as a picker, fed
 * with the selected and locked accounts.
 */
#include "ui/contacts/QBContactListContainerViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactListBackControl.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListGroupChatViewController.h"
#include "ui/contacts/QBContactListPersonAddressViewController.h"
#include "ui/contacts/QBContactListViewController.h"
#include "ui/contacts/QBContactTabView.h"
#include "ui/kit/QBChildPageSlot.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBConversationOpener.h"

namespace {

// The highlighted picture's name is the base name plus _HL, as in ContactPerson_HL. The picture
// under the mouse is the normal one, so hovering does not change the icon.
QBContactTabViewItem makeItem(qint32 vcType, const QString& image, const QString& titleKey) {
    const QSize size(QBContactTabView::kIconSize, QBContactTabView::kIconSize);
    QBContactTabViewItem item;
    item.vcType = vcType;
    item.normalImage = QBImageResource::pixmap(image, size);
    item.highlightImage = QBImageResource::pixmap(image + QStringLiteral("_HL"), size);
    item.mouseEnteredImage = item.normalImage;
    item.accessibleName = QBLocalized(titleKey);
    return item;
}

}  // namespace

QBContactListContainerViewController::QBContactListContainerViewController(QObject* parent)
    : QBContactListContainerViewController(QBContactListEnvironment::forCurrentAccount(), parent) {}

QBContactListContainerViewController::QBContactListContainerViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBBaseSearchViewController(environment.search, parent),
      m_contactEnvironment(environment.withDefaults()) {
    // Two slots let the address book be shown and removed while the first slot keeps the tab's own
    // page.
    m_pageSlot = new QBChildPageSlot(this);
    m_secondarySlot = new QBChildPageSlot(this);
}

QBContactListContainerViewController::~QBContactListContainerViewController() = default;

QBContactTabView* QBContactListContainerViewController::tabView() const {
    return m_tabView;
}

QBContactListBackControl* QBContactListContainerViewController::backControl() const {
    return m_backControl;
}

// Looks at the pointer only; calling groupChatVC() here would make the page.
bool QBContactListContainerViewController::hasMadeGroupChatVC() const {
    return !m_groupChatVC.isNull();
}

// The strip, the back bar and the page host have to exist before the first item is shown, because
// showing it writes the bar's title and puts a page into the host.
void QBContactListContainerViewController::viewDidLoad() {
    QBBaseSearchViewController::viewDidLoad();
    createTabView();
    setupBackControl();
    auto* host = new QWidget(view());
    m_pageHost = host;
    if (auto* layout = qobject_cast<QVBoxLayout*>(view()->layout())) {
        layout->addWidget(m_tabView);
        layout->addWidget(m_backControl);
        // Of the three widgets added here only the host has a stretch factor; the strip and the
        // bar have fixed heights.
        layout->addWidget(host, 1);
    }
    const QList<QBContactTabViewItem>& items = m_tabView->items();
    if (!items.isEmpty()) {
        // Opens the leftmost tab: the company directory where the account has one, otherwise the
        // personal list.
        showVCWithItem(items.first());
    }

    // The blocks hold a QPointer, which turns null when this controller is destroyed, so a block
    // called after that does nothing. The blocks given to the bar, the tabs and the pages follow
    // the same pattern.
    const QPointer<QBContactListContainerViewController> self(this);
    setSelectedContactBlock([self](const Contact& contact) {
        if (self) {
            self->didChooseSearchedContact(contact);
        }
    });
    setSelectedGroupBlock([self](const std::shared_ptr<QBIMGroupModel>& group) {
        if (self) {
            self->openConversationWithGroup(group);
        }
    });
}

// Lists the tabs from left to right. A company account gets enterprise, personal and group chat,
// or just the first two in edit mode. A free-mail account, or no account, gets personal and group
// chat, and in edit mode personal alone.
QList<QBContactTabViewItem> QBContactListContainerViewController::tabItems() {
    QList<QBContactTabViewItem> items;
    const std::shared_ptr<QBAccount>& account = m_contactEnvironment.search.account;
    // A free-mail account has no company directory.
    if (account && !account->isFreeMail()) {
        items.append(makeItem(QBContactTabViewItem::kEnterprise,
                              QStringLiteral("ContactEnterprise"), kEnterpriseTitleKey));
    }
    items.append(makeItem(QBContactTabViewItem::kPersonal, QStringLiteral("ContactPerson"),
                          kPersonalTitleKey));
    if (!m_isEdit) {
        items.append(makeItem(QBContactTabViewItem::kGroupChat, QStringLiteral("ContactGroup"),
                              kGroupChatTitleKey));
    }
    const QPointer<QBContactListContainerViewController> self(this);
    for (QBContactTabViewItem& item : items) {
        const qint32 vcType = item.vcType;
        // Captures only the type and finds the item in the strip when clicked. A copy of the item
        // captured here would still lack this very block, and that copy would then become
        // m_currentItem.
        item.clickBlock = [self, vcType] {
            if (!self || !self->m_tabView) {
                return;
            }
            for (const QBContactTabViewItem& shown : self->m_tabView->items()) {
                if (shown.vcType == vcType) {
                    self->showVCWithItem(shown);
                    return;
                }
            }
        };
    }
    return items;
}

void QBContactListContainerViewController::createTabView() {
    auto* tabView = new QBContactTabView(view());
    QBViewExtension::setBackgroundColor(
        tabView,
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor);
    tabView->setFixedHeight(kTabViewHeight);
    // The mode is read while the strip is built, so it has to be known by the time the view loads
    // for the tabs to match it.
    if (m_isEdit) {
        // A picker picks people: no group chats, no new chat.
        shouldHiddenChatButton();
        setSearchType(kSearchContacts);
    }
    // Stored before the items are handed over, because their click blocks look the strip up
    // through this member.
    m_tabView = tabView;
    tabView->setupItems(tabItems());
}

void QBContactListContainerViewController::setupBackControl() {
    auto* backControl = new QBContactListBackControl(view());
    backControl->setFixedHeight(QBContactListBackControl::kHeight);
    const QPointer<QBContactListContainerViewController> self(this);
    backControl->setBackBlock([self] {
        if (self && self->m_currentItem) {
            // Works on a copy, since showVCWithItem assigns its argument to m_currentItem and a
            // reference would point into the very object being assigned.
            const QBContactTabViewItem item = *self->m_currentItem;
            self->showVCWithItem(item);
            // Needed although showViewController also blanks the detail side: the tab's page is
            // still the current one here, so that method returns before it gets so far.
            self->showBlankPage();
        }
    });
    backControl->setRefreshBlock([self] {
        if (self && self->m_currentVC) {
            self->m_currentVC->refresh();
        }
    });
    m_backControl = backControl;
}

// Remembers the item first, because the back bar returns to it. A type without a case of its own
// changes no page.
void QBContactListContainerViewController::showVCWithItem(const QBContactTabViewItem& item) {
    m_currentItem = item;
    switch (item.vcType) {
        case QBContactTabViewItem::kEnterprise:
            showViewController(enterpriseAddressViewController(), QBLocalized(kEnterpriseTitleKey));
            break;
        case QBContactTabViewItem::kPersonal:
            showViewController(contactListVC(), QBLocalized(kPersonalTitleKey));
            break;
        case QBContactTabViewItem::kGroupChat:
            showViewController(groupChatVC(), QBLocalized(kGroupChatTitleKey));
            break;
        default:
            break;
    }
}

// Removes the address book and resets the bar before checking whether the page is new. Clicking
// the tab that lies under the address book therefore closes the address book, even though the
// tab's page stays the same.
void QBContactListContainerViewController::showViewController(QBContactBaseListViewController* page,
                                                              const QString& title) {
    // The bar and the host used below are made when the view loads.
    view();
    if (m_secondaryVC) {
        m_secondarySlot->setCurrent(m_pageHost, nullptr);
        m_secondaryVC = nullptr;
    }
    m_backControl->setTitleText(title);
    m_backControl->setIsHiddenBack(true);
    // For the page already current, the detail side keeps what it shows.
    if (page == m_currentVC) {
        return;
    }
    // The detail side shows nothing of the old page any more.
    showBlankPage();
    m_currentVC = page;
    m_pageSlot->setCurrent(m_pageHost, page);
}

// Leaves m_currentVC and m_currentItem alone, so they still name the tab underneath and going back
// can find it.
void QBContactListContainerViewController::showPersonAddressBookVC() {
    view();
    QBContactListPersonAddressViewController* addressBook = personAddressViewController();
    // Has to be asked before the slot shows the page. Afterwards the view could already be loaded,
    // and the first showing would read the contacts twice.
    const bool loaded = addressBook->isViewLoaded();
    m_secondaryVC = addressBook;
    m_secondarySlot->setCurrent(m_pageHost, addressBook);
    // Read again each time it is shown, so a contact added meanwhile is listed (the first
    // showing reads as its view loads).
    if (loaded) {
        addressBook->reloadContacts();
    }
    m_backControl->setTitleText(QBLocalized(QBContactListViewController::kAddressBookTitleKey));
    // Showing the arrow also makes the bar's click work, as the bar ignores it while the arrow is
    // hidden.
    m_backControl->setIsHiddenBack(false);
}

// Passes the selection to the pages that exist and keeps it for those made later, which receive it
// on creation in edit mode. The members are tested directly, so no page is created just to be
// told.
void QBContactListContainerViewController::setSelectedAccountDict(
    const SelectedContacts& selected) {
    m_selectedAccountDict = selected;
    if (m_enterpriseAddressViewController) {
        m_enterpriseAddressViewController->setSelectedAccountDict(selected);
    }
    if (m_contactListVC) {
        m_contactListVC->setSelectedAccountDict(selected);
    }
    if (m_personAddressViewController) {
        m_personAddressViewController->setSelectedAccountDict(selected);
    }
}

void QBContactListContainerViewController::setLockedAccountDict(const SelectedContacts& locked) {
    m_lockedAccountDict = locked;
    // The list's type is spelled out because the three pages are of different classes and are
    // handled through their common base. A null entry is a page not made yet.
    for (QBContactBaseListViewController* page :
         std::initializer_list<QBContactBaseListViewController*>{
             m_enterpriseAddressViewController, m_contactListVC, m_personAddressViewController}) {
        if (page != nullptr) {
            page->setLockedAccountDict(locked);
        }
    }
}

// Makes the page on the first call, with this controller as its parent, and returns the same one
// afterwards. Its blocks lead to reportBranch and reportContact, so the owner's blocks are looked
// up at the time of each report and may be set after the page is made.
QBContactListEnterpriseAddressViewController*
QBContactListContainerViewController::enterpriseAddressViewController() {
    if (m_enterpriseAddressViewController) {
        return m_enterpriseAddressViewController;
    }
    auto* page = new QBContactListEnterpriseAddressViewController(m_contactEnvironment, this);
    page->setIsEdit(m_isEdit);
    const QPointer<QBContactListContainerViewController> self(this);
    page->setDidSelectedBranchBlock([self](const QBBranchInfo& branch) {
        if (self) {
            self->reportBranch(branch);
        }
    });
    page->setDidSelectedEmplyoeesBlock([self](const Contact& contact) {
        if (self) {
            self->reportContact(contact);
        }
    });
    // Choosing several people at once is wired up for the picker only.
    if (m_isEdit) {
        page->setDidSelectedMultipleEmplyoeesBlock([self](const Contacts& contacts) {
            if (self && self->m_didSelectedMultipleEmplyoeesBlock) {
                self->m_didSelectedMultipleEmplyoeesBlock(contacts);
            }
        });
        page->setDidUnselectedMultipleEmplyoeesBlock([self](const Contacts& contacts) {
            if (self && self->m_didUnselectedMultipleEmplyoeesBlock) {
                self->m_didUnselectedMultipleEmplyoeesBlock(contacts);
            }
        });
        // Asks the owner whether this many more people may be picked. Without an owner's block, or
        // once this controller is gone, the answer is yes.
        page->setShouldSelectMultipleEmplyoeesBlock([self](qsizetype newPeople) {
            return !self || !self->m_shouldSelectMultipleEmplyoeesBlock ||
                   self->m_shouldSelectMultipleEmplyoeesBlock(newPeople);
        });
        page->setLockedAccountDict(m_lockedAccountDict);
        page->setSelectedAccountDict(m_selectedAccountDict);
    }
    m_enterpriseAddressViewController = page;
    return page;
}

QBContactListViewController* QBContactListContainerViewController::contactListVC() {
    if (m_contactListVC) {
        return m_contactListVC;
    }
    auto* page = new QBContactListViewController(m_contactEnvironment, this);
    page->setIsEdit(m_isEdit);
    const QPointer<QBContactListContainerViewController> self(this);
    page->setDidSelectedContactBlock([self](const Contact& contact) {
        if (self) {
            self->reportContact(contact);
        }
    });
    // The address book has no tab of its own; this block of the personal list is what opens it.
    page->setClickPersonAddressBookBlock([self] {
        if (self) {
            self->showPersonAddressBookVC();
        }
    });
    if (m_isEdit) {
        page->setLockedAccountDict(m_lockedAccountDict);
        page->setSelectedAccountDict(m_selectedAccountDict);
    }
    m_contactListVC = page;
    return page;
}

QBContactListPersonAddressViewController*
QBContactListContainerViewController::personAddressViewController() {
    if (m_personAddressViewController) {
        return m_personAddressViewController;
    }
    auto* page = new QBContactListPersonAddressViewController(m_contactEnvironment, this);
    page->setIsEdit(m_isEdit);
    const QPointer<QBContactListContainerViewController> self(this);
    page->setDidSelectedContactBlock([self](const Contact& contact) {
        if (self) {
            self->reportContact(contact);
        }
    });
    // The dictionaries may have been set before this page existed, so the stored copies are handed
    // over now.
    if (m_isEdit) {
        page->setLockedAccountDict(m_lockedAccountDict);
        page->setSelectedAccountDict(m_selectedAccountDict);
    }
    m_personAddressViewController = page;
    return page;
}

// Gets neither the edit flag nor the picked accounts, because tabItems offers no group chat tab in
// edit mode.
QBContactListGroupChatViewController* QBContactListContainerViewController::groupChatVC() {
    if (!m_groupChatVC) {
        // It opens conversations itself.
        m_groupChatVC = new QBContactListGroupChatViewController(m_contactEnvironment, this);
    }
    return m_groupChatVC;
}

// A contact chosen from the search results is reported as a pick in edit mode; otherwise a
// conversation with them is opened.
void QBContactListContainerViewController::didChooseSearchedContact(const Contact& contact) {
    if (!contact) {
        return;
    }
    if (m_isEdit) {
        // A search result picks a person; one already picked stays as it is.
        if (!QBContactBaseListViewController::isPicked(m_selectedAccountDict, contact->account())) {
            reportContact(contact);
        }
        // Leaves whether or not the person was already picked, so a picker does not go on to open
        // a conversation.
        return;
    }
    const QBSearchEnvironment& search = m_contactEnvironment.search;
    QBConversationOpener::openConversationWithContact(
        search.conversationManager ? search.conversationManager() : nullptr, contact,
        search.notificationCenter());
}

// Goes straight to the opener; no block of the owner is run and the detail side is not blanked.
void QBContactListContainerViewController::openConversationWithGroup(
    const std::shared_ptr<QBIMGroupModel>& group) {
    const QBSearchEnvironment& search = m_contactEnvironment.search;
    QBConversationOpener::openConversationWithGroup(
        search.conversationManager ? search.conversationManager() : nullptr, group,
        search.notificationCenter());
}

// Goes through the member and not the getter, which would make the enterprise page merely to
// notify it. The other pages are not told.
void QBContactListContainerViewController::shownDidChange() {
    if (m_enterpriseAddressViewController) {
        m_enterpriseAddressViewController->shownDidChange();
    }
}

// The enterprise page is notified before the owner's block runs, so it hears of the change before
// the owner acts on the new contact.
void QBContactListContainerViewController::reportContact(const Contact& contact) {
    // In picker mode a report picks a person; the detail side is not involved.
    if (!m_isEdit) {
        shownDidChange();
    }
    if (m_didSelectedEmplyoeesBlock) {
        m_didSelectedEmplyoeesBlock(contact);
    }
}

// Notifies the enterprise page in both modes, then passes the branch on if the owner has set a
// block.
void QBContactListContainerViewController::reportBranch(const QBBranchInfo& branch) {
    shownDidChange();
    if (m_didSelectedBranchBlock) {
        m_didSelectedBranchBlock(branch);
    }
}

// Runs when the tab's page changes and when the back bar is used. The notice to the enterprise
// page goes out even if the owner has set no block for the blank page.
void QBContactListContainerViewController::showBlankPage() {
    shownDidChange();
    if (m_showBlankPageBlock) {
        m_showBlankPageBlock();
    }
}
