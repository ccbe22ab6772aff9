/*
 * Gives a sidebar its left hairline and fold button and lays both over the other content.
 * viewDidLoad makes the hairline, while the button is made when foldBtn or setupFrame first needs
 * it. layoutOverlay places both after loading, after a layout and after setupFrame, and a click on
 * the button runs the block that was set.
 */
#include "ui/chat/QBIMBaseSidebarViewController.h"

#include <QEvent>
#include <QWidget>

#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBViewExtension.h"

QBIMBaseSidebarViewController::QBIMBaseSidebarViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBIMBaseSidebarViewController::~QBIMBaseSidebarViewController() = default;

void QBIMBaseSidebarViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* sidebar = view();
    m_borderView = new QWidget(sidebar);
    m_borderView->setObjectName(QStringLiteral("qb_sidebarBorder"));
    m_borderView->setAttribute(Qt::WA_TransparentForMouseEvents);
    QBViewExtension::setBackgroundColor(m_borderView, kBorderColor);
    layoutOverlay();
}

void QBIMBaseSidebarViewController::viewDidLayout() {
    layoutOverlay();
}

void QBIMBaseSidebarViewController::layoutOverlay() {
    // The hairline exists only from viewDidLoad on, so an earlier call has nothing to place.
    if (!isViewLoaded() || m_borderView == nullptr) {
        return;
    }
    m_borderView->setGeometry(0, 0, kBorderWidth, view()->height());
    // Raised on each layout, because children a subclass adds later would otherwise cover it.
    m_borderView->raise();
    if (m_foldBtn != nullptr) {
        // A frame of (30, 200, 16, 40) puts the button at (0, 200), 16 wide and 40 high.
        m_foldBtn->setGeometry(0, m_foldFrame.y(), m_foldFrame.width(), m_foldFrame.height());
        m_foldBtn->raise();
    }
}

void QBIMBaseSidebarViewController::setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>&) {}

void QBIMBaseSidebarViewController::setupWithFetchedModel(
    const std::shared_ptr<QBIMPeerModelProtocol>& peer) {
    // Goes through the virtual method, so a subclass that overrides only setupWithModel receives
    // fetched peers too.
    setupWithModel(peer);
}

void QBIMBaseSidebarViewController::setupBackgrounColor(const QColor&) {}

QBHoverImageButton* QBIMBaseSidebarViewController::foldBtn() {
    if (m_foldBtn == nullptr) {
        m_foldBtn = new QBHoverImageButton(kFoldImage, kFoldHighlightedImage, kFoldHighlightedImage,
                                           kFoldKey, view());
        m_foldBtn->setObjectName(QStringLiteral("qb_sidebarFold"));
        // A quiet button: its name is for screen readers, no tip pops up over the chat.
        m_foldBtn->setToolTip(QString());
        m_foldBtn->setCursor(Qt::PointingHandCursor);
        connect(m_foldBtn, &QAbstractButton::clicked, this,
                &QBIMBaseSidebarViewController::clickSidebarSplitBtn);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_foldBtn->show();
    }
    return m_foldBtn;
}

void QBIMBaseSidebarViewController::setupFrame(const QRect& rect) {
    // The frame is kept, since later layouts place the button from it again.
    m_foldFrame = rect;
    foldBtn();
    layoutOverlay();
}

void QBIMBaseSidebarViewController::clickSidebarSplitBtn() {
    if (m_clickFoldBlock) {
        m_clickFoldBlock();
    }
}
