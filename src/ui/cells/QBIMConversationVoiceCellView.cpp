/*
 * Runs the wave animation of a voice row and keeps its bubble fed. The message supplies the whole
 * seconds, the layout model the direction and size. A click flips the animation, and a one-shot
 * timer sized from the bubble's seconds switches it off again through closeVoiceAnimate. The
 * message must therefore be set before a click for the wave to last as long as the clip.
 */
#include "ui/cells/QBIMConversationVoiceCellView.h"

#include <QEvent>

#include <algorithm>
#include <climits>

#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMBubbleVoiceView.h"
#include "ui/cells/QBIMConversationVoiceCellViewLayoutModel.h"

namespace {

using VoiceLayout = QBIMConversationVoiceCellViewLayoutModel;

}  // namespace

QBIMConversationVoiceCellView::QBIMConversationVoiceCellView(QWidget* parent)
    : QBIMConversationBaseAvatarCellView(parent) {
    QBIMConversationVoiceCellView_commonInit();
}

void QBIMConversationVoiceCellView::QBIMConversationVoiceCellView_commonInit() {
    m_bubbleVoiceView = new QBIMBubbleVoiceView(this);
    m_bubbleVoiceView->hide();
    connect(m_bubbleVoiceView, &QAbstractButton::clicked, this, [this] { click(); });
    m_voiceAnimateTimer.setSingleShot(true);
    connect(&m_voiceAnimateTimer, &QTimer::timeout, this, [this] { closeVoiceAnimate(); });
}

// Flag and wave change together here, but the timer is left alone; click starts or stops it.
void QBIMConversationVoiceCellView::setAnimates(bool animates) {
    m_animates = animates;
    m_bubbleVoiceView->setAnimates(animates);
}

void QBIMConversationVoiceCellView::click() {
    setAnimates(!m_animates);
    if (m_animates) {
        // A clip's length is capped where a timer's milliseconds would overflow.
        const qint64 seconds = std::clamp<qint64>(m_bubbleVoiceView->seconds(), 0, INT_MAX / 1000);
        // A clip of 7 seconds runs for 7000 ms. The cap of 2147483 seconds gives 2147483000, which
        // still fits an int. With 0 seconds the timer fires as soon as the event loop runs again.
        m_voiceAnimateTimer.start(static_cast<int>(seconds * 1000));
    } else {
        dropTimer();
    }
}

void QBIMConversationVoiceCellView::closeVoiceAnimate() {
    m_bubbleVoiceView->setAnimates(false);
    m_animates = false;
}

void QBIMConversationVoiceCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    QBIMConversationBaseAvatarCellView::setMessageModel(message);
    const double seconds = message ? VoiceLayout::secondsOfMessage(*message) : 0;
    // The fraction is cut, not rounded: 7.9 seconds become 7 in the bubble and in the timer, while
    // the layout's width still counts the 7.9.
    m_bubbleVoiceView->setSeconds(static_cast<qint64>(std::trunc(seconds)));
}

void QBIMConversationVoiceCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    QBIMConversationBaseAvatarCellView::setLayoutModel(layoutModel);
    if (const auto* voice = dynamic_cast<const VoiceLayout*>(layoutModel.get())) {
        // Every layout type other than incoming is drawn as outgoing. A layout of another class
        // leaves the direction as it was, since layoutParts hides the bubble then.
        m_bubbleVoiceView->setDirection(voice->layoutType() == VoiceLayout::kIncoming
                                            ? QBIMBubbleVoiceView::kIncoming
                                            : QBIMBubbleVoiceView::kOutgoing);
    }
    dropTimer();
}

QSizeF QBIMConversationVoiceCellView::contentSize() const {
    const auto* model = dynamic_cast<const VoiceLayout*>(layoutModel().get());
    return model != nullptr ? model->voiceViewFrame().size() : QSizeF();
}

void QBIMConversationVoiceCellView::layoutParts() {
    QBIMConversationBaseAvatarCellView::layoutParts();
    // placeContent runs only once the layout is known to be a voice layout; its refusal hides the
    // bubble as well.
    if (dynamic_cast<const VoiceLayout*>(layoutModel().get()) == nullptr ||
        !placeContent(m_bubbleVoiceView)) {
        m_bubbleVoiceView->hide();
    }
}

bool QBIMConversationVoiceCellView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // A widget without a parent is its own window(), so null is used to mean that the cell is
        // in no window. Moving between parents inside one window compares equal and changes
        // nothing.
        QWidget* now = parentWidget() != nullptr ? window() : nullptr;
        if (now != m_window) {
            dropTimer();
            m_window = now;
        }
    }
    return QBIMConversationBaseAvatarCellView::event(event);
}
