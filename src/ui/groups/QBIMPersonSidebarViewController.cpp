/*
 * Shows one person in a chat's sidebar, first from the contact handed in and again from the
 * account's store once the server has answered. setupWithModel starts both passes, and showContact
 * fills the avatar and the details table in each. The counter m_request ties an answer to the
 * setup it was asked under, so a late one is dropped. The parts are made in viewDidLoad, so the
 * accessors and setup methods call view() before touching them.
 */
#include "ui/groups/QBIMPersonSidebarViewController.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "contacts/QBContactManager.h"
#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "im/QBIMAccountData.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBAvatarRingView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBViewExtension.h"

QBIMPersonSidebarViewController::QBIMPersonSidebarViewController(QBIMChatEnvironment environment,
                                                                 QObject* parent)
    : QBIMBaseSidebarViewController(parent), m_environment(std::move(environment)) {}

QBIMPersonSidebarViewController::~QBIMPersonSidebarViewController() = default;

void QBIMPersonSidebarViewController::viewDidLoad() {
    QBIMBaseSidebarViewController::viewDidLoad();
    QWidget* sidebar = view();
    sidebar->setObjectName(QStringLiteral("QBIMPersonSidebarViewController"));
    // Made before the picture: Qt stacks later siblings on top, so the picture covers the middle
    // of the ring.
    m_avatarBorderImageView = new QBAvatarRingView(sidebar);
    m_avatarImageView = new QBAvatarImageView(sidebar);
    m_avatarImageView->setAccessibleName(QBLocalized(QStringLiteral("PM_IMChat_Avatar")));
    m_infoVC = new QBContactDetailInfoViewController(this);
    m_infoVC->setTitleFontSize(kTitleFontSize);
    m_infoVC->setSubTitleFontSize(kSubTitleFontSize);
    m_infoVC->view()->setParent(sidebar);
    m_infoVC->setupLeftOffset(kTableLeftOffset);
    layoutParts();
}

void QBIMPersonSidebarViewController::viewDidLayout() {
    QBIMBaseSidebarViewController::viewDidLayout();
    layoutParts();
}

void QBIMPersonSidebarViewController::layoutParts() {
    // A layout pass may come before viewDidLoad has made the parts. m_infoVC is made after the two
    // avatar views, so testing it covers them too.
    if (m_infoVC == nullptr) {
        return;
    }
    const QWidget* sidebar = view();
    const int width = sidebar->width();
    const QRect ring((width - kRingSide) / 2, kRingTop, kRingSide, kRingSide);
    m_avatarBorderImageView->setGeometry(ring);
    // A one-point white ring shows around the picture.
    const int inset = (kRingSide - kAvatarSide) / 2;
    m_avatarImageView->setGeometry(ring.adjusted(inset, inset, -inset, -inset));
    // QRect::bottom() is the last row inside the rectangle, hence the 1: the ring ends at 43 + 67
    // - 1 = 109 and the table starts at 110 + 20 = 130. A sidebar 200 wide leaves the table 190.
    const int tableTop = ring.bottom() + 1 + kTableTop;
    const int tableWidth = std::max(0, width - kTableRightMargin);
    m_infoVC->view()->setGeometry(0, tableTop, tableWidth,
                                  std::max(0, sidebar->height() - tableTop));
    m_infoVC->setPreferedWidth(tableWidth);
}

QWidget* QBIMPersonSidebarViewController::avatarBorderImageView() {
    view();
    return m_avatarBorderImageView;
}

QBAvatarImageView* QBIMPersonSidebarViewController::avatarImageView() {
    view();
    return m_avatarImageView;
}

QBContactDetailInfoViewController* QBIMPersonSidebarViewController::infoVC() {
    view();
    return m_infoVC;
}

void QBIMPersonSidebarViewController::setupBackgrounColor(const QColor& color) {
    QBViewExtension::setBackgroundColor(view(), color);
    m_infoVC->setupBackgrounColor(color);
}

void QBIMPersonSidebarViewController::setupWithModel(
    const std::shared_ptr<QBIMPeerModelProtocol>& peer) {
    view();
    const auto contact = std::dynamic_pointer_cast<QBContactModel>(peer);
    // Raised for a peer that is no contact too, so an answer still on its way for the person
    // before cannot fill the emptied sidebar.
    ++m_request;
    showContact(contact);
    if (contact) {
        synContactInfo(contact);
    }
}

// Takes the current request number without raising it, so the answer counts until the next
// setupWithModel. Without account data nothing is asked and the stored details stay.
void QBIMPersonSidebarViewController::synContactInfo(
    const std::shared_ptr<QBContactModel>& contact) {
    if (!contact || !m_environment.data) {
        return;
    }
    const std::shared_ptr<QBIMAccountData>& data = m_environment.data;
    const quint64 request = m_request;
    const QString email = contact->account();
    QPointer<QBIMPersonSidebarViewController> weakSelf(this);
    // The answer holds the account's data weakly: it may come after a sign-out.
    const std::weak_ptr<QBIMAccountData> weakData = data;
    QBContactManager contacts(data->account(), data->contactContext());
    contacts.synNewPersonalContactWithEmail(
        email,
        [weakSelf, request, email, contact, weakData](const QBContactDetailInfoConfig&) {
            const auto data = weakData.lock();
            // Another person may be shown by now.
            if (!weakSelf || !data || request != weakSelf->m_request) {
                return;
            }
            // The manager that asked was local to that call, so the answer makes its own. It
            // ignores the details it is handed and reads the contact back by email, falling back
            // on the one asked about.
            const QBContactManager refreshed(data->account(), data->contactContext());
            const auto stored = refreshed.getContactWithEmail(email);
            weakSelf->showContact(stored ? stored : contact);
        },
        [email](const QBError& error) {
            QB_LOG_INFO("ui", "sidebar keeps the stored details of {}: {}", email, error.text());
        });
}

void QBIMPersonSidebarViewController::showContact(const std::shared_ptr<QBContactModel>& contact) {
    m_contact = contact;
    if (!contact) {
        m_avatarImageView->setImageWithUrl(QString(), QImage());
        m_infoVC->setupWithContact(nullptr);
        return;
    }
    // The letter picture until the photo has loaded (and for good without one).
    m_avatarImageView->setImageWithUrl(contact->headImageUrl(), contact->avatarPlaceHolder());
    m_avatarImageView->setAccessibleName(contact->displayName());
    m_infoVC->setPreferedWidth(view()->width());
    m_infoVC->setupWithContact(contact);
}
