#pragma once

#include <QPointer>
#include <QTimer>

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

class QBIMBubbleVoiceView;

// A voice clip's row: the clip's bubble in the container of the row's direction. A click plays
// the wave for as many seconds as the clip lasts (nothing is heard: playing is not built); a
// second click, a new layout or leaving the window ends it early.
class QBIMConversationVoiceCellView : public QBIMConversationBaseAvatarCellView {
    Q_OBJECT

public:
    explicit QBIMConversationVoiceCellView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBIMConversationVoiceCellView"); }

    QBIMBubbleVoiceView* bubbleVoiceView() const { return m_bubbleVoiceView; }
    // The one-shot timer that ends the animation; running exactly while it is set.
    const QTimer& voiceAnimateTimer() const { return m_voiceAnimateTimer; }
    bool animates() const { return m_animates; }
    void setAnimates(bool animates);

    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;
    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

    // The bubble's action: starts the animation with its timer, or stops both.
    void click();
    void closeVoiceAnimate();

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;
    bool event(QEvent* event) override;

private:
    void QBIMConversationVoiceCellView_commonInit();
    void dropTimer() { m_voiceAnimateTimer.stop(); }

    QBIMBubbleVoiceView* m_bubbleVoiceView = nullptr;
    QTimer m_voiceAnimateTimer;
    // The window the cell was last in: leaving it ends the animation's timer.
    QPointer<QWidget> m_window;
    bool m_animates = false;
};
