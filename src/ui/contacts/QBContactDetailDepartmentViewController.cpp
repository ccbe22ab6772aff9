/*
 * Shows a branch and turns its people into a group chat in a chain of steps that each hand over to
 * the next. A click asks for confirmation, createGroupConversation gathers the members on a pool
 * thread, and createGroupWithMembers runs back on the main thread to check them and send the
 * request. m_working is raised before the gathering and has to be lowered on every way out after
 * it, or the button stays off. The callbacks hold the page through a QPointer and do nothing once
 * it is gone.
 */
#include "ui/contacts/QBContactDetailDepartmentViewController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBBackground.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMSendPermission.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBCreateChatSelection.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBConversationOpener.h"

QBContactDetailDepartmentViewController::QBContactDetailDepartmentViewController(QObject* parent)
    : QBContactDetailDepartmentViewController(QBContactListEnvironment::forCurrentAccount(),
                                              parent) {}

QBContactDetailDepartmentViewController::QBContactDetailDepartmentViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {}

QWidget* QBContactDetailDepartmentViewController::loadView() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    auto* view = new QBBaseView();
    QBViewExtension::setBackgroundColor(view, style->contactDetailBackgroundColor);

    m_imageView = new QLabel(view);
    m_imageView->setFixedSize(kImageSize, kImageSize);
    m_imageView->setPixmap(QBImageResource::pixmap(kImage, QSize(kImageSize, kImageSize)));
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    m_departmentLabel = new QBLabel(view);
    m_departmentLabel->setFontSize(kNameFontSize);
    m_departmentLabel->setTextColor(style->titleColor);
    m_departmentLabel->setAlignment(Qt::AlignCenter);

    // Laid out under the name for what may be told of the branch's place; empty for now.
    m_parentDepartmentLabel = new QBLabel(view);
    m_parentDepartmentLabel->setTextColor(style->subtitleColor);
    m_parentDepartmentLabel->setAlignment(Qt::AlignCenter);

    m_groupChatButton =
        QBHandCursorButton::primaryButton(QBLocalized(kGroupChatKey), kButtonFontSize, view);
    // A longer title than the button's width (English) widens it rather than being cut.
    const int titleWidth =
        QFontMetrics(m_groupChatButton->font()).horizontalAdvance(m_groupChatButton->title());
    // The padding counts on both sides: a title 100 wide needs 132 and keeps the standard 140,
    // while one 130 wide makes the button 162. The title is measured once, here.
    m_groupChatButton->setFixedSize(qMax(kButtonWidth, titleWidth + 2 * kButtonPadding),
                                    kButtonHeight);
    connect(m_groupChatButton, &QPushButton::clicked, this, [this] { clickGroupChat(); });

    m_countLabel = new QBLabel(view);
    m_countLabel->setFontSize(kCountFontSize);
    m_countLabel->setTextColor(style->subtitleColor);
    m_countLabel->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, kImageTop, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_imageView, 0, Qt::AlignHCenter);
    layout->addSpacing(kNameSpacing);
    layout->addWidget(m_departmentLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(kNameSpacing);
    layout->addWidget(m_parentDepartmentLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(kButtonSpacing);
    layout->addWidget(m_groupChatButton, 0, Qt::AlignHCenter);
    layout->addSpacing(kNameSpacing);
    layout->addWidget(m_countLabel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QLabel* QBContactDetailDepartmentViewController::imageView() {
    view();
    return m_imageView;
}

QBLabel* QBContactDetailDepartmentViewController::departmentLabel() {
    view();
    return m_departmentLabel;
}

QBLabel* QBContactDetailDepartmentViewController::parentDepartmentLabel() {
    view();
    return m_parentDepartmentLabel;
}

QBLabel* QBContactDetailDepartmentViewController::countLabel() {
    view();
    return m_countLabel;
}

QBHandCursorButton* QBContactDetailDepartmentViewController::groupChatButton() {
    view();
    return m_groupChatButton;
}

// Leaves m_working alone, so a branch chosen while a group is still being made shows the button
// off until that request ends.
void QBContactDetailDepartmentViewController::setupWithBranch(const QBBranchInfo& branch) {
    view();
    m_brachInfo = branch;
    m_departmentLabel->setText(branch.name());
    // The number comes from the branch record, not from groupMembers(), so it can differ from the
    // size of the group, which leaves out the user and repeated people.
    m_countLabel->setText(QBLocalized(kCountFormatKey).arg(branch.emplyoeesCnt()));
}

// Does nothing without a branch or while a group is being made. The sheet reports back through a
// callback, so m_working is still false while the question is open.
void QBContactDetailDepartmentViewController::clickGroupChat() {
    if (m_brachInfo.branchId().isEmpty() || m_working) {
        return;
    }
    const QPointer<QBContactDetailDepartmentViewController> self(this);
    QBSheet::show(view(), QBSheet::Style::Warning, QString(), QBLocalized(kConfirmKey),
                  {QBLocalized(QStringLiteral("OK")), QBLocalized(QStringLiteral("Cancel"))},
                  [self](int response) {
                      // Any other response ends here; nothing has been changed yet, so there is
                      // nothing to undo.
                      if (self && response == QBSheet::kFirstButtonReturn) {
                          self->createGroupConversation();
                      }
                  });
}

QString QBContactDetailDepartmentViewController::ownAddress() const {
    const std::shared_ptr<QBAccount>& account = m_environment.search.account;
    return account ? account->email() : QString();
}

QBContactDetailDepartmentViewController::Contacts
QBContactDetailDepartmentViewController::groupMembers() const {
    // Runs the whole gathering on the calling thread. The creation path uses the static form
    // instead, with copied values, so that the work can leave the main thread.
    return gatherMembers(m_environment.directory(), m_brachInfo.branchId(), ownAddress());
}

// Reads nothing from the page, only its arguments. The branch's own people come first, then those
// below it, in the order the directory returns them. With own people Ann and Bob, then bob and Cy
// below, and Cy as the user, the result is Ann and Bob.
QBContactDetailDepartmentViewController::Contacts
QBContactDetailDepartmentViewController::gatherMembers(const QBEnterpriseAddressManager& directory,
                                                       const QString& branchId,
                                                       const QString& ownAddress) {
    if (branchId.isEmpty()) {
        return {};
    }
    const QString own = ownAddress.toLower();
    Contacts members;
    QSet<QString> seen;
    // A person linked to the branch and to a branch below it, or to two below it, joins once.
    const auto add = [&](const Contact& contact) {
        // A link holds only an address, and one that leads to no contact is passed over rather
        // than added as a null entry.
        if (!contact) {
            return;
        }
        const QString key = contact->account().toLower();
        // Compared in lower case, so two spellings of one address count as one person. Empty
        // addresses are dropped first, which also means that an empty own address excludes nobody.
        if (key.isEmpty() || key == own || seen.contains(key)) {
            return;
        }
        seen.insert(key);
        members.append(contact);
    };
    for (const QBBranchEmplyoeeInfo& link :
         directory.fetchEnterpriseBranchEmployeeInfosByBranchId(branchId)) {
        add(directory.fetchContactWithEmail(link.email()));
    }
    for (const Contact& contact : directory.fetchAllChildrenContact(branchId)) {
        add(contact);
    }
    return members;
}

// The flag and the button change together. The flag is what stops a second run started from code,
// since createGroupConversation can be called without the button.
void QBContactDetailDepartmentViewController::setWorking(bool working) {
    m_working = working;
    // The pointer is null before the view is loaded and after the button is destroyed; the flag is
    // still kept right in both cases.
    if (m_groupChatButton) {
        m_groupChatButton->setEnabled(!working);
    }
}

void QBContactDetailDepartmentViewController::showSheet(const QString& messageText,
                                                        const QString& informativeText) {
    QBSheet::show(view(), QBSheet::Style::Informational, messageText, informativeText,
                  {QBLocalized(QStringLiteral("OK"))});
}

void QBContactDetailDepartmentViewController::createGroupConversation() {
    // Checked again after clickGroupChat, because the state may have changed while the sheet was
    // open and because this method is public.
    if (m_working || m_brachInfo.branchId().isEmpty()) {
        return;
    }
    const std::shared_ptr<QBAccount>& account = m_environment.search.account;
    // Refused before setWorking(true), so this way out has no button to turn back on.
    if (account && !account->group()) {
        showSheet(QBLocalized(kDeniedKey), QString());
        return;
    }
    // A large department takes a while to gather; the branch confirmed is the one made, even
    // when the page shows another by then.
    setWorking(true);
    const QPointer<QBContactDetailDepartmentViewController> self(this);
    const QBEnterpriseAddressManager* directory = &m_environment.directory();
    const QString branchId = m_brachInfo.branchId();
    const QString name = m_brachInfo.name();
    const QString own = ownAddress();
    // The page pointer is only carried through the pool task and is tested on the main thread,
    // where the page lives; testing it on the pool could race with the page's destruction.
    QBBackground::startOnPool([self, directory, branchId, name, own] {
        const Contacts members = gatherMembers(*directory, branchId, own);
        QBMainThread::runOnMain([self, name, members] {
            if (self) {
                self->createGroupWithMembers(name, members);
            }
        });
    });
}

// Entered with m_working already true. Each refusal therefore turns the button back on before it
// shows its sheet, and only a request that was sent leaves that to its callbacks.
void QBContactDetailDepartmentViewController::createGroupWithMembers(const QString& name,
                                                                     const Contacts& members) {
    // The user is not among the members, so the limit counts the others only: exactly
    // kMaxSelectCount people pass, one more is refused. The group is refused whole rather than cut
    // down to fit.
    if (members.size() > QBCreateChatSelection::kMaxSelectCount) {
        setWorking(false);
        showSheet(QString(), QBLocalized(QBContactCreateChatContainerViewController::kLimitKey));
        return;
    }
    QBIMSendPermission::CreateChatSubject subject;
    subject.account = m_environment.search.account;
    subject.job = QBIMSendPermission::CreateJob::NewGroup;
    // No null test is needed: gatherMembers has let through only contacts with a non-empty
    // address.
    for (const Contact& contact : members) {
        subject.peers.append(contact->account());
    }
    subject.operatorDomains = m_environment.operatorDomains;
    const QBIMSendPermission::Verdict verdict = QBIMSendPermission::checkCreateChat(subject);
    // The verdict also picks the message, so every refusal is told through alertKey.
    if (verdict != QBIMSendPermission::Verdict::Allowed) {
        setWorking(false);
        showSheet(QBLocalized(QBIMSendPermission::alertKey(verdict)), QString());
        return;
    }
    // Asked for only when the checks have passed. A missing provider and one that returns null end
    // the same way, in the failure sheet.
    const std::shared_ptr<QBIMGroupOperations> operations =
        m_environment.groupOperations ? m_environment.groupOperations() : nullptr;
    if (!operations) {
        setWorking(false);
        showSheet(QBLocalized(kFailKey), QString());
        return;
    }
    const QPointer<QBContactDetailDepartmentViewController> self(this);
    // Takes the name captured at the start, not the one on the page now, so choosing another
    // branch in the meantime does not rename the group.
    operations->createGroupWithGroupName(
        name, members,
        [self](const std::shared_ptr<QBIMGroupModel>& group) {
            // If the page is gone by the time of the answer, no conversation is opened for the new
            // group.
            if (!self) {
                return;
            }
            self->setWorking(false);
            const QBSearchEnvironment& search = self->m_environment.search;
            // The conversation manager is optional in the environment, so null is passed on when
            // there is none.
            QBConversationOpener::openConversationWithGroup(
                search.conversationManager ? search.conversationManager() : nullptr, group,
                search.notificationCenter());
        },
        [self](const QBError& error) {
            if (self) {
                self->setWorking(false);
                // The fixed text says what failed and the error's own text goes below it as the
                // detail.
                self->showSheet(QBLocalized(kFailKey), error.text());
            }
        });
}
