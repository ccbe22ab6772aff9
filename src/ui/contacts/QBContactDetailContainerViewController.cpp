/*
 * Switches the detail side between a person, a branch and a blank page, keeping the title in step
 * with the page. Each switch loads the view, raises m_shownGeneration, records or clears
 * m_shownAddress, sets the title and only then brings the page forward. A person is filled twice,
 * first from the contact passed in and then from the server's answer, which is dropped if the
 * generation has moved on. The address guards changes reported by the person card, while the
 * generation guards server answers.
 */
#include "ui/contacts/QBContactDetailContainerViewController.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactDetailBlankPageViewController.h"
#include "ui/contacts/QBContactDetailDepartmentViewController.h"
#include "ui/contacts/QBContactDetailTopView.h"
#include "ui/contacts/QBContactDetailViewController.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactDetailContainerViewController::QBContactDetailContainerViewController(QObject* parent)
    : QBContactDetailContainerViewController(QBContactListEnvironment::forCurrentAccount(),
                                             parent) {}

QBContactDetailContainerViewController::QBContactDetailContainerViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {}

QBContactDetailContainerViewController::~QBContactDetailContainerViewController() = default;

QWidget* QBContactDetailContainerViewController::loadView() {
    auto* view = new QBBaseView();
    QBViewExtension::setBackgroundColor(view, QBThemeManager::sharedManager()
                                                  .currentTheme()
                                                  ->contactListStyle()
                                                  ->contactDetailBackgroundColor);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBContactDetailTopView(view);
    m_topView->setFixedHeight(QBContactDetailTopView::kHeight);
    layout->addWidget(m_topView);
    auto* pageHost = new QWidget(view);
    m_pages = new QStackedLayout(pageHost);
    m_pages->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageHost, 1);
    m_blankPageVC = new QBContactDetailBlankPageViewController(this);
    addPage(m_blankPageVC);
    // The first widget added to a QStackedLayout becomes its current one, so only the pointer
    // needs setting here.
    m_currentPage = m_blankPageVC;
    return view;
}

void QBContactDetailContainerViewController::addPage(QBBaseViewController* page) {
    // The stack owns the page's view from now on; the controller stays this container's child.
    m_pages->addWidget(page->view());
}

// The page must already have gone through addPage, because QStackedLayout can only switch to a
// widget it holds. Title, address and generation are the caller's to set.
void QBContactDetailContainerViewController::showPage(QBBaseViewController* page) {
    view();
    m_currentPage = page;
    m_pages->setCurrentWidget(page->view());
}

QBContactDetailTopView* QBContactDetailContainerViewController::topView() {
    view();
    return m_topView;
}

QBContactDetailBlankPageViewController* QBContactDetailContainerViewController::blankPageVC() {
    view();
    return m_blankPageVC;
}

// Made on first call and kept. The view has to be loaded before addPage, which needs the stack
// that loadView creates; hasMadePersonInfoVC lets a caller ask without causing the creation.
QBContactDetailViewController* QBContactDetailContainerViewController::personInfoVC() {
    if (!m_personInfoVC) {
        view();
        m_personInfoVC = new QBContactDetailViewController(m_environment, this);
        const QPointer<QBContactDetailContainerViewController> self(this);
        m_personInfoVC->setDidChangeContactBlock([self](const Contact& contact) {
            // The card is kept while other pages are shown, so a change it reports may concern
            // someone no longer on display. On a branch or the blank page m_shownAddress is empty,
            // and a contact with an address cannot overwrite that title.
            if (self && contact && self->m_shownAddress == contact->account().toLower()) {
                self->m_topView->setTitle(contact->displayName());
            }
        });
        addPage(m_personInfoVC);
    }
    return m_personInfoVC;
}

QBContactDetailDepartmentViewController*
QBContactDetailContainerViewController::departmentInfoVC() {
    if (!m_departmentInfoVC) {
        view();
        m_departmentInfoVC = new QBContactDetailDepartmentViewController(m_environment, this);
        addPage(m_departmentInfoVC);
    }
    return m_departmentInfoVC;
}

// No contact means the blank page. Otherwise the title and the card are filled before the refresh
// is asked for, so the order holds even if the answer were to come back at once.
void QBContactDetailContainerViewController::setupWithContact(const Contact& contact) {
    if (!contact) {
        showBlankPage();
        return;
    }
    view();
    // Must come before synContactInfo, which captures the value. Showing A gives 1 and then B
    // gives 2, so A's late answer still carries 1 and is ignored; choosing A again gives 3, not 1.
    ++m_shownGeneration;
    // Lower case on both sides of the comparison, so a change of letter case in the address does
    // not make the same person look like another.
    m_shownAddress = contact->account().toLower();
    m_topView->setTitle(contact->displayName());
    // What is stored is shown at once; the refresh only brings it up to date.
    personInfoVC()->setupWithContact(contact);
    showPage(personInfoVC());
    synContactInfo(contact);
}

// Does not raise the generation itself; it ties the answer to whatever is shown at the time of the
// call. Without a contact or a fetch function, the page simply keeps what it has.
void QBContactDetailContainerViewController::synContactInfo(const Contact& contact) {
    if (!contact || !m_environment.fetchContactInfo) {
        return;
    }
    const QString address = contact->account();
    const quint64 generation = m_shownGeneration;
    const QPointer<QBContactDetailContainerViewController> self(this);
    m_environment.fetchContactInfo(
        address,
        [self, contact, address, generation] {
            // Anything shown since (another person, a branch, the blank page, this person
            // again with an answer of its own) makes this answer stale.
            if (!self || self->m_shownGeneration != generation) {
                return;
            }
            // The success callback carries no data, so the updated contact is read back from the
            // manager by address. If there is no manager, or it finds nobody, the contact captured
            // at the time of the request is used again.
            Contact refreshed =
                self->m_environment.search.contactManager
                    ? self->m_environment.search.contactManager().getContactWithEmail(address)
                    : nullptr;
            if (!refreshed) {
                refreshed = contact;
            }
            self->m_topView->setTitle(refreshed->displayName());
            self->personInfoVC()->setupWithContact(refreshed);
        },
        // Offline or refused: the stored contact stays shown.
        [](const QBError&) {});
}

void QBContactDetailContainerViewController::setupWithBranch(const QBBranchInfo& branch) {
    view();
    // Also cuts off a person's request still under way, whose answer would otherwise put that
    // person's name over the branch.
    ++m_shownGeneration;
    m_shownAddress.clear();
    // One pass over the format: a "%2" in the name stays as it is.
    m_topView->setTitle(QBLocalized(kBranchTitleFormatKey)
                            .arg(branch.name(), QString::number(branch.emplyoeesCnt())));
    departmentInfoVC()->setupWithBranch(branch);
    showPage(departmentInfoVC());
}

// Clears the title and address as well as the page, and like the other switches makes pending card
// answers stale.
void QBContactDetailContainerViewController::showBlankPage() {
    view();
    ++m_shownGeneration;
    m_shownAddress.clear();
    m_topView->setTitle(QString());
    showPage(m_blankPageVC);
}
