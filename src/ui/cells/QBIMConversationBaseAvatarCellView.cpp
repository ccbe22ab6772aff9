/*
 * Builds a message row around a sender's bubble and keeps it right while the cell is reused for
 * other messages. setMessageModel comes first and starts a new binding; setLayoutModel then picks
 * the incoming or outgoing bubble, fills in name, avatar and state, and starts following later
 * changes; layoutParts places it all. Each binding has a number, which late callbacks compare
 * before they touch the cell. Clicks act on the message that was bound when the button went down,
 * even if the cell has been given another one since.
 */
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/QBBoundedName.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMBubbleActions.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"
#include "ui/cells/QBIMMessageStatusView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBViewUtility.h"

namespace {

using LayoutModel = QBIMConversationBaseAvatarCellViewLayoutModel;

// One delay function for all cells; while it is empty, runLater uses a real timer.
QBIMConversationBaseAvatarCellView::Delay& installedDelay() {
    static QBIMConversationBaseAvatarCellView::Delay delay;
    return delay;
}

// The context object bounds the wait: QTimer drops the call if that object is destroyed first.
void runLater(QObject* context, int milliseconds, std::function<void()> block) {
    if (installedDelay()) {
        installedDelay()(context, milliseconds, std::move(block));
    } else {
        QTimer::singleShot(milliseconds, context, std::move(block));
    }
}

// Null when there is no layout model yet or it is of another class, so callers check before using
// it.
const LayoutModel* avatarModel(const QBIMConversationBaseCellView& cell) {
    return dynamic_cast<const LayoutModel*>(cell.layoutModel().get());
}

}  // namespace

QBIMConversationBaseAvatarCellView::QBIMConversationBaseAvatarCellView(QWidget* parent)
    : QBIMConversationBaseCellView(parent) {}

// Cut here so that a state change cannot reach a cell that is already being taken apart.
QBIMConversationBaseAvatarCellView::~QBIMConversationBaseAvatarCellView() {
    QObject::disconnect(m_stateObservation);
}

void QBIMConversationBaseAvatarCellView::setDelayForTesting(Delay delay) {
    installedDelay() = std::move(delay);
}

// Made on first use. The resend block looks up m_resendBlock when it runs, so a block set on the
// cell later still counts.
QBIMMessageStatusView* QBIMConversationBaseAvatarCellView::statusView() {
    if (m_statusView == nullptr) {
        m_statusView = new QBIMMessageStatusView(this);
        QPointer<QBIMConversationBaseAvatarCellView> self(this);
        m_statusView->setResendBlock([self] {
            if (self) {
                self->runWithPressedMessage(self->m_resendBlock);
            }
        });
        capturePresses(m_statusView->failButton());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_statusView->show();
    }
    return m_statusView;
}

// Made on first use and hidden; setMessageModel shows it for a message that quotes another.
IMMessageQuoteView* QBIMConversationBaseAvatarCellView::quoteView() {
    if (m_quoteView == nullptr) {
        m_quoteView = new IMMessageQuoteView(this);
        m_quoteView->setDelegate(this);
        m_quoteView->setShowCloseButton(false);
        m_quoteView->hide();
    }
    return m_quoteView;
}

QBHighlightButton* QBIMConversationBaseAvatarCellView::selectedButton() {
    if (m_selectedButton == nullptr) {
        auto* button = new QBHighlightButton(this);
        const QSize side(kSelectionButtonSide, kSelectionButtonSide);
        button->setNormalImage(
            QBImageResource::pixmap(QStringLiteral("ContactSelectedNone"), side));
        button->setHighlightedImage(
            QBImageResource::pixmap(QStringLiteral("ContactSelectedAll"), side));
        button->setAccessibleName(QBLocalized(QStringLiteral("SelectMessage")));
        // Checkable, so a screen reader tells whether the message is picked. The chat decides:
        // a click leaves the mark as it was until the chat answers through setIsSelect.
        button->setCheckable(true);
        // Qt has toggled the button by the time clicked arrives, so the mark is first put back to
        // m_isSelect and then the chat is asked.
        connect(button, &QAbstractButton::clicked, this, [this] {
            m_selectedButton->setChecked(m_isSelect);
            selectedAction();
        });
        capturePresses(button);
        button->setVisible(m_selectionButtonShown);
        // Set before updateSelectionImage, which does nothing while this field is null.
        m_selectedButton = button;
        updateSelectionImage();
    }
    return m_selectedButton;
}

void QBIMConversationBaseAvatarCellView::selectedAction() {
    runWithPressedMessage(m_selectActionBlock);
}

// Remembers the message at the moment of the press. If the cell is bound to another message before
// the button comes up, the click still goes to the one the user saw.
void QBIMConversationBaseAvatarCellView::capturePresses(QAbstractButton* button) {
    connect(button, &QAbstractButton::pressed, this, [this] { m_pressedMessage = messageModel(); });
}

void QBIMConversationBaseAvatarCellView::runWithPressedMessage(const MessageBlock& block) {
    // Taken and cleared before the block runs, so the next action cannot pick up an old press.
    // Without a remembered press, the message bound now is used; with neither, nothing runs.
    MessagePtr chosen = std::exchange(m_pressedMessage, nullptr);
    if (!chosen) {
        chosen = messageModel();
    }
    if (block && chosen) {
        block(chosen);
    }
}

// Joins the content's menu to this cell. The message is handed over at once because the content
// may be adopted after a message was bound; later ones follow through setMessageModel.
void QBIMConversationBaseAvatarCellView::adoptBubbleActions(QBIMBubbleActions* actions) {
    m_bubbleActions = actions;
    actions->setBoundMessage(messageModel());
    QPointer<QBIMConversationBaseAvatarCellView> self(this);
    // Takes a pointer to the member, not a copy of the block, so the block is read when the menu
    // acts. Blocks set or replaced on the cell after this call therefore work too.
    const auto forward = [self](MessageBlock QBIMConversationBaseAvatarCellView::*block) {
        return [self, block](const MessagePtr& message) {
            if (self && self.data()->*block && message) {
                (self.data()->*block)(message);
            }
        };
    };
    actions->setQuoteBlock(forward(&QBIMConversationBaseAvatarCellView::m_quoteBlock));
    actions->setSelectBlock(forward(&QBIMConversationBaseAvatarCellView::m_selectBlock));
    actions->setRecallBlock(forward(&QBIMConversationBaseAvatarCellView::m_recallBlock));
}

void QBIMConversationBaseAvatarCellView::setIsSelect(bool selected) {
    m_isSelect = selected;
    updateSelectionImage();
}

void QBIMConversationBaseAvatarCellView::setSelectionButtonShown(bool shown) {
    m_selectionButtonShown = shown;
    // Hiding does not create a button that was never needed. The flag is already set above because
    // selectedButton() reads it when it makes the button.
    if (shown || m_selectedButton != nullptr) {
        selectedButton()->setVisible(shown);
    }
    // An incoming bubble moves aside for the button, so the row is laid out again.
    layoutParts();
}

void QBIMConversationBaseAvatarCellView::updateSelectionImage() {
    if (m_selectedButton != nullptr) {
        // Compared before the button is updated; afterwards the two would always be equal. A
        // change is reported only while the button is shown, as tickState gives no answer
        // otherwise.
        const bool changed = m_selectedButton->isChecked() != m_isSelect;
        m_selectedButton->setChecked(m_isSelect);
        m_selectedButton->setHighlightedStatus(m_isSelect);
        if (changed && m_selectionButtonShown) {
            noteTickChanged();
        }
    }
}

void QBIMConversationBaseAvatarCellView::imMessageQuoteViewPreview() {
    // The strip acts on its press: the message is the one bound now.
    if (m_quotePreviewBlock && messageModel()) {
        m_quotePreviewBlock(messageModel());
    }
}

// Binds the cell to a message, or to none. It has to run before setLayoutModel, which reads the
// message from the base class.
void QBIMConversationBaseAvatarCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    QBIMConversationBaseCellView::setMessageModel(message);
    QObject::disconnect(m_stateObservation);
    // Makes the delayed spinner and the name follower of the former binding void, even when the
    // same message is bound again.
    ++m_binding;
    if (m_bubbleActions != nullptr) {
        m_bubbleActions->setBoundMessage(message);
    }
    IMMessageQuoteView* quote = quoteView();
    // The quote strip depends on the message alone here; setLayoutModel may still hide it when the
    // layout gives it no height.
    if (!message || QBString::isBlank(message->quoteId())) {
        quote->setQuoteMessage(QString());
        quote->hide();
    } else {
        quote->setQuoteMessage(message->quoteMessage());
        quote->show();
    }
}

// Returns a bubble owned by this cell, or null when the nib gives no view or one of another class;
// such a view is deleted here because nobody else owns it.
QBIMBubbleBaseView* QBIMConversationBaseAvatarCellView::loadBubble(const QString& nibName) {
    QBIMBubbleBaseView::registerNibs();
    QWidget* loaded = QBViewUtility::loadViewWithNibName(nibName);
    auto* bubble = qobject_cast<QBIMBubbleBaseView*>(loaded);
    if (bubble == nullptr) {
        delete loaded;
        return nullptr;
    }
    bubble->setParent(this);
    QPointer<QBIMConversationBaseAvatarCellView> self(this);
    bubble->setClickAvatarBlock([self] {
        if (self) {
            self->runWithPressedMessage(self->m_clickAvatarBlock);
        }
    });
    // The avatar button is optional, so its press is remembered only where there is one.
    if (bubble->avatarButton() != nullptr) {
        capturePresses(bubble->avatarButton());
    }
    return bubble;
}

QWidget* QBIMConversationBaseAvatarCellView::menuWidget() const {
    return m_bubbleView;
}

// Three answers: no value while the row offers no selection, otherwise whether the message is
// picked.
std::optional<bool> QBIMConversationBaseAvatarCellView::tickState() const {
    if (!m_selectionButtonShown) {
        return std::nullopt;
    }
    return m_isSelect;
}

// Keeps one bubble of each direction once loaded, so a reused cell switches between them without
// loading again. A load that failed is tried again next time, and any other layout type gives
// null.
QBIMBubbleBaseView* QBIMConversationBaseAvatarCellView::bubbleFor(int layoutType) {
    if (layoutType == LayoutModel::kOutgoing) {
        if (m_outgoingView == nullptr) {
            m_outgoingView = loadBubble(QBIMBubbleBaseView::kOutgoingNibName);
        }
        return m_outgoingView;
    }
    if (layoutType == LayoutModel::kIncoming) {
        if (m_incomingView == nullptr) {
            m_incomingView = loadBubble(QBIMBubbleBaseView::kIncomingNibName);
        }
        return m_incomingView;
    }
    return nullptr;
}

QWidget* QBIMConversationBaseAvatarCellView::containerView() const {
    return m_bubbleView != nullptr ? m_bubbleView->bubbleContainerView() : nullptr;
}

// Fills the bubble for the bound message. The name, avatar and state are set from the model passed
// in, which goes to the base class last.
void QBIMConversationBaseAvatarCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    const auto& message = messageModel();
    const auto* model = dynamic_cast<const LayoutModel*>(layoutModel.get());
    // Without a message or a layout of the right class there is no sender to show, so the follower
    // is stopped and the base class alone handles the call.
    if (!message || model == nullptr) {
        m_senderNameFollower.stop();
        QBIMConversationBaseCellView::setLayoutModel(layoutModel);
        return;
    }
    m_senderContact = QBIMCellEnvironment::shared().senderContact(message->from());
    QBIMBubbleBaseView* bubble = bubbleFor(model->layoutType());
    // Only a change of direction swaps bubbles; the other one is hidden and kept. With no bubble
    // for the layout type, the old one is still hidden.
    if (bubble != m_bubbleView) {
        if (m_bubbleView != nullptr) {
            m_bubbleView->hide();
        }
        m_bubbleView = bubble;
        if (bubble != nullptr) {
            // Under the status view, the quote strip and the selection button.
            bubble->lower();
            bubble->show();
        }
    }
    // Laid out and read to a screen reader: bounded as every name is.
    const QString name =
        QBBoundedName::shown(m_senderContact ? m_senderContact->displayName() : message->from());
    if (auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_bubbleView)) {
        incoming->setHiddenNameLabel(model->incomingBubbleNeedHideenNameLabel());
        if (!model->incomingBubbleNeedHideenNameLabel()) {
            incoming->setName(name);
        }
    }
    updateSelectionImage();
    if (m_bubbleView != nullptr && m_senderContact) {
        m_bubbleView->setupAvatarUrl(m_senderContact->avatarUrl(),
                                     m_senderContact->avatarPlaceHolder());
    }
    // A quote the layout left no room for is not shown.
    if (model->quoteHeight() <= 0) {
        quoteView()->hide();
    }
    // The accessible name carries the sender even when the layout hides the name label.
    setAccessibleName(
        QStringLiteral("%1: %2").arg(name, QBBoundedText::prefix(message->shortDescription())));
    // A better name for the sender (the directory, the person's details) shows as it comes, while
    // this cell still shows the message.
    const bool nameShown = !model->incomingBubbleNeedHideenNameLabel();
    const quint64 binding = m_binding;
    // The answer may come much later, so it counts only while the binding number is unchanged. The
    // text is read afresh from the message, while the label's visibility is the one this layout
    // asked for.
    m_senderNameFollower.follow(m_senderContact, [this, binding, nameShown] {
        const auto& shown = messageModel();
        if (m_binding != binding || !shown || !m_senderContact) {
            return;
        }
        const QString fresh = QBBoundedName::shown(m_senderContact->displayName());
        if (auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_bubbleView);
            incoming != nullptr && nameShown) {
            incoming->setName(fresh);
        }
        setAccessibleName(
            QStringLiteral("%1: %2").arg(fresh, QBBoundedText::prefix(shown->shortDescription())));
    });

    if (message->state() == QBIMMessageState::Sending) {
        // Still sending: the spinner only once the message has been on its way a moment, and
        // only if this cell still shows it then.
        showMessageState(QBIMMessageState::Sent);
        const quint64 binding = m_binding;
        QPointer<QBIMConversationBaseAvatarCellView> self(this);
        // Shows the state the message has by then, not the one it had at the start: a message sent
        // during the wait never gets a spinner. A failure does not wait, since the observation
        // below shows it when it happens.
        runLater(this, kSendingStateDelayMilliseconds, [self, binding] {
            if (self && self->m_binding == binding && self->messageModel()) {
                self->showMessageState(self->messageModel()->state());
            }
        });
    } else {
        showMessageState(message->state());
    }
    QPointer<QBIMConversationBaseAvatarCellView> self(this);
    QBIMMessageModel* observed = message.get();
    // The pointer is compared with the bound message before it is read, so a notice for a former
    // message is ignored.
    m_stateObservation = connect(observed, &QBIMMessageModel::stateChanged, this, [self, observed] {
        if (self && self->messageModel().get() == observed) {
            self->showMessageState(observed->state());
        }
    });
    QBIMConversationBaseCellView::setLayoutModel(layoutModel);
}

// Sets the state first and then decides visibility from what the status view reports.
void QBIMConversationBaseAvatarCellView::showMessageState(quint64 state) {
    QBIMMessageStatusView* status = statusView();
    status->setMessageState(state);
    // A sent message shows nothing there: the square is left out of painting altogether.
    status->setVisible(status->messageState() != QBIMMessageState::Sent);
}

// A default QSizeF is invalid rather than empty: both its sides are -1.
QSizeF QBIMConversationBaseAvatarCellView::contentSize() const {
    return {};
}

// Puts the content into the current bubble, centred vertically and at the left edge. Returns
// false, leaving the content untouched, when the bubble, the layout or the message is absent.
bool QBIMConversationBaseAvatarCellView::placeContent(QWidget* content) {
    QWidget* container = containerView();
    const auto* model = avatarModel(*this);
    if (content == nullptr || container == nullptr || model == nullptr || !messageModel()) {
        return false;
    }
    // The container changes when a reused cell turns from incoming to outgoing. Changing the
    // parent hides a widget, which is why it is shown again below.
    if (content->parentWidget() != container) {
        content->setParent(container);
    }
    const QSizeF size = contentSize();
    // Rounded up so that a fraction of a pixel does not cut the content: 120.2 by 18.4 becomes 121
    // by 19.
    const int width = static_cast<int>(std::ceil(size.width()));
    const int height = static_cast<int>(std::ceil(size.height()));
    // From the layout rather than the content view's size: a hidden container gets its resize
    // only when it is shown.
    const double contentHeight =
        model->bubbleHeight() -
        LayoutModel::bubbleContainerViewHeighIntervalMessageModel(*messageModel());
    // With 40 of room and a height of 19 the top is floor(21 / 2) = 10. Content taller than its
    // room starts at 0 and overflows at the bottom only, so its beginning stays visible.
    const QRect frame(0, std::max(0, static_cast<int>(std::floor((contentHeight - height) / 2))),
                      width, height);
    if (content->geometry() != frame) {
        content->setGeometry(frame);
    }
    if (content->isHidden()) {
        content->show();
    }
    return true;
}

// Places the parts from the layout model and the cell's present size. With no bubble or no layout
// of the right class, the parts keep the places they had.
void QBIMConversationBaseAvatarCellView::layoutParts() {
    QBIMConversationBaseCellView::layoutParts();
    const auto* model = avatarModel(*this);
    if (model == nullptr || m_bubbleView == nullptr) {
        return;
    }
    const bool outgoing = model->layoutType() == LayoutModel::kOutgoing;
    const bool nameShown = !outgoing && !model->incomingBubbleNeedHideenNameLabel();
    const double horizontalMargin =
        outgoing ? QBIMBubbleOutgoingView::bubbleContainerViewWidthInterval()
                 : QBIMBubbleIncomingView::bubbleContainerViewWidthInterval();
    const int cellWidth = width();
    // Content laid out for the chat's width keeps to the share; a card of a fixed size (a file)
    // still gets whole if the row has the room.
    const int bubbleWidth =
        static_cast<int>(std::min(std::ceil(contentSize().width() + horizontalMargin),
                                  std::max(std::floor(cellWidth * kBubbleMaximumWidthShare),
                                           static_cast<double>(cellWidth - kBubbleRightMargin))));
    const int bubbleHeight = static_cast<int>(model->bubbleHeight());
    const int top = timeLineBottom() + 5;
    int left = 0;
    // An outgoing bubble hangs from the right edge and stays put when the selection button shows;
    // an incoming one is indented to clear it.
    if (outgoing) {
        left = cellWidth - kBubbleRightMargin - bubbleWidth;
    } else if (m_selectionButtonShown) {
        left = kSelectionIndent;
    }
    const QRect bubble(left, top, std::max(0, bubbleWidth), std::max(0, bubbleHeight));
    // Two rectangles from here on: bubble is the body the status view stands beside, container is
    // the widget's geometry, which a long name may widen.
    QRect container = bubble;
    if (auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_bubbleView)) {
        // A name longer than a short message gets room of its own beside the bubble.
        incoming->setBodyWidth(bubble.width());
        if (nameShown) {
            // With a body of 80 and a limit of 200, a name of 150 widens the container to 150 and
            // a name of 300 to 200. A body of 220 stays at 220, as the container is never narrower
            // than it.
            const int widest = static_cast<int>(std::floor(cellWidth * kBubbleMaximumWidthShare));
            container.setWidth(
                std::max(bubble.width(), std::min(incoming->nameLineWidth(), widest)));
        }
    }
    if (m_bubbleView->geometry() != container) {
        m_bubbleView->setGeometry(container);
    }

    // The content's vertical centre, where the status view sits.
    const double nameLine = nameShown ? QBIMBubbleIncomingView::nameLabelHeighInterval() : 0;
    const double insets = QBIMBubbleOutgoingView::bubbleContainerViewHeighInterval();
    const double contentCentre =
        top + nameLine + insets / 2 + (bubbleHeight - insets - nameLine) / 2;
    const int side = QBIMMessageStatusView::kSide;
    QBIMMessageStatusView* status = statusView();
    // QRect::right() is the last pixel inside, so one more is the first free one: a bubble at 0
    // with width 100 has right() 99 and the status view starts at 100.
    const int statusLeft = outgoing ? bubble.left() - side : bubble.right() + 1;
    status->setGeometry(statusLeft, static_cast<int>(std::lround(contentCentre - side / 2.0)), side,
                        side);

    // isHidden() tells whether the strip itself was hidden, so it is also placed while the whole
    // cell is not on screen yet.
    if (m_quoteView != nullptr && !m_quoteView->isHidden()) {
        const int quoteWidth = static_cast<int>(std::ceil(model->quoteWidth()));
        // The strip has a fixed height; the layout's quoteHeight only decides whether it shows at
        // all.
        const int quoteHeight = static_cast<int>(IMMessageQuoteView::kHeight);
        const int quoteLeft = outgoing ? cellWidth - kQuoteOutgoingRightMargin - quoteWidth
                                       : kQuoteIncomingLeftMargin;
        // Measured up from the cell's bottom edge, independent of where the bubble ends.
        m_quoteView->setGeometry(quoteLeft, height() - kQuoteBottomMargin - quoteHeight, quoteWidth,
                                 quoteHeight);
    }
    if (m_selectedButton != nullptr) {
        // Clear of the bar that marks the message the keys are on.
        m_selectedButton->setGeometry(QBBaseTableRowView::kKeyboardMarkWidth,
                                      top + kSelectionButtonTopOffset, kSelectionButtonSide,
                                      kSelectionButtonSide);
    }
}

// In the cell's coordinates: the bubble's corner plus the point the bubble gives within itself.
// The origin when there is no bubble.
QPointF QBIMConversationBaseAvatarCellView::avatarCenterPoint() const {
    if (m_bubbleView == nullptr) {
        return {};
    }
    return QPointF(m_bubbleView->geometry().topLeft()) + m_bubbleView->avatarCenterPoint();
}

// The middle of the strip's lower edge rather than its centre: a strip at (10, 50) of 100 by 20
// gives (60, 70). The origin when there is no strip.
QPointF QBIMConversationBaseAvatarCellView::quoteMessageCenterPoint() const {
    if (m_quoteView == nullptr) {
        return {};
    }
    return QPointF(m_quoteView->geometry().topLeft()) +
           QPointF(m_quoteView->width() / 2.0, m_quoteView->height());
}
