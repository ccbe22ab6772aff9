#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <functional>

#include "ui/cells/IMMessageQuoteView.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/kit/QBContactNameFollower.h"

class QAbstractButton;
class QBHighlightButton;
class QBContactModel;
class QBIMBubbleActions;
class QBIMBubbleBaseView;
class QBIMMessageStatusView;

// The base of the cells that show a bubble (text, image, file, merged record, voice): the
// bubble container of the row's direction with the sender's avatar and name, the sending state
// beside it, the quote strip under it and the selection button of multi-select mode. The
// container is made again only when the direction changes; the status view, quote strip and
// selection button are made once per cell. The cell follows its message's sending state until it
// is given another message.
//
// Every action of the cell's parts (the failed mark, the avatar, the selection button, the
// content's menu and buttons) hands its block the message the cell showed when the part was
// pressed or its menu opened: a pooled cell may be bound to another message before the click
// ends or an item is chosen.
class QBIMConversationBaseAvatarCellView : public QBIMConversationBaseCellView,
                                           public IMMessageQuoteViewDelegate {
    Q_OBJECT

public:
    using Block = std::function<void()>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using MessageBlock = std::function<void(const MessagePtr& message)>;
    // Runs the block after that many milliseconds on the main thread (tests drive their own).
    using Delay =
        std::function<void(QObject* context, int milliseconds, std::function<void()> block)>;

    // A message still sending shows its spinner only this late: most are acknowledged sooner.
    static constexpr int kSendingStateDelayMilliseconds = 100;
    static constexpr int kBubbleRightMargin = 10;
    static constexpr int kSelectionButtonSide = 20;
    static constexpr int kSelectionIndent = 20;
    static constexpr int kSelectionButtonTopOffset = 6;
    static constexpr int kQuoteOutgoingRightMargin = 55;
    static constexpr int kQuoteIncomingLeftMargin = 45;
    static constexpr int kQuoteBottomMargin = 5;
    // A bubble never takes more of the row's width.
    static constexpr double kBubbleMaximumWidthShare = 0.8;

    explicit QBIMConversationBaseAvatarCellView(QWidget* parent = nullptr);
    ~QBIMConversationBaseAvatarCellView() override;

    static QString identifier() { return QStringLiteral("QBIMConversationBaseAvatarCellView"); }
    // The space above the bubble with the time line, and what a row without it saves.
    static constexpr int bubbleViewHeighInterval() { return timeLabelHeightInterval() + 5; }
    static constexpr int bubbleViewHeighIntervalWithoutTimeLabelHeight() {
        return timeLabelHeight();
    }

    static void setDelayForTesting(Delay delay);

    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;
    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

    QBIMBubbleBaseView* bubbleView() const { return m_bubbleView; }
    // The bubble: its content shows the message's menu.
    QWidget* menuWidget() const override;
    // In multi-select mode, whether the message is picked: the row reads as a check.
    std::optional<bool> tickState() const override;
    // The bubble's content view; subclasses put their view into it.
    QWidget* containerView() const;
    QBIMMessageStatusView* statusView();
    IMMessageQuoteView* quoteView();
    QBHighlightButton* selectedButton();
    // The sender's contact as of the last layout model.
    const std::shared_ptr<QBContactModel>& senderContact() const { return m_senderContact; }

    // The avatar's centre and the quote strip's bottom centre, in the cell's coordinates.
    QPointF avatarCenterPoint() const;
    QPointF quoteMessageCenterPoint() const;

    // Each runs with the message the action was chosen for (see above).
    void setClickAvatarBlock(MessageBlock block) { m_clickAvatarBlock = std::move(block); }
    void setResendBlock(MessageBlock block) { m_resendBlock = std::move(block); }
    void setRecallBlock(MessageBlock block) { m_recallBlock = std::move(block); }
    void setQuoteBlock(MessageBlock block) { m_quoteBlock = std::move(block); }
    void setSelectBlock(MessageBlock block) { m_selectBlock = std::move(block); }
    // The selection button: chooses the message or lets it go.
    void setSelectActionBlock(MessageBlock block) { m_selectActionBlock = std::move(block); }
    void setMergePreviewBlock(MessageBlock block) { m_mergePreviewBlock = std::move(block); }
    void setQuotePreviewBlock(MessageBlock block) { m_quotePreviewBlock = std::move(block); }
    const MessageBlock& clickAvatarBlock() const { return m_clickAvatarBlock; }
    const MessageBlock& resendBlock() const { return m_resendBlock; }
    const MessageBlock& recallBlock() const { return m_recallBlock; }
    const MessageBlock& quoteBlock() const { return m_quoteBlock; }
    const MessageBlock& selectBlock() const { return m_selectBlock; }
    const MessageBlock& selectActionBlock() const { return m_selectActionBlock; }
    const MessageBlock& mergePreviewBlock() const { return m_mergePreviewBlock; }

    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool selected);
    bool isMergePreview() const { return m_isMergePreview; }
    void setIsMergePreview(bool mergePreview) { m_isMergePreview = mergePreview; }
    bool isWithoutTime() const { return m_isWithoutTime; }
    void setIsWithoutTime(bool withoutTime) { m_isWithoutTime = withoutTime; }
    // The selection button shows only in multi-select mode; an incoming bubble moves aside.
    void setSelectionButtonShown(bool shown);
    bool isSelectionButtonShown() const { return m_selectionButtonShown; }

    // IMMessageQuoteViewDelegate: a click on the strip previews the quoted message.
    bool respondsToQuoteViewPreview() const override { return true; }
    void imMessageQuoteViewPreview() override;

protected:
    void layoutParts() override;
    // The size of the content the subclass shows in the bubble, from its layout model; the
    // bubble is that wide plus the container's margin.
    virtual QSizeF contentSize() const;
    // Puts the subclass's content view into the content view of the container shown (it moves
    // with the direction), at its left and centred on the height the layout gave the content,
    // contentSize() large, and shows it. False (and nothing placed) without a layout.
    bool placeContent(QWidget* content);
    // The button's press remembers the message bound then; runWithPressedMessage hands it on.
    void capturePresses(QAbstractButton* button);
    // Runs the block with the message the last press was made on (forgotten then), or with the
    // message bound now when no press started the action.
    void runWithPressedMessage(const MessageBlock& block);
    // The content view's menu runs this cell's quote, select and recall, each with the message
    // bound when the menu opened; the view is bound with each message the cell is given.
    void adoptBubbleActions(QBIMBubbleActions* actions);

private:
    // The container of that direction, made on first use; null for a model of no direction.
    QBIMBubbleBaseView* bubbleFor(int layoutType);
    QBIMBubbleBaseView* loadBubble(const QString& nibName);
    void showMessageState(quint64 state);
    void updateSelectionImage();
    void selectedAction();

    // Each direction's container is made once and kept: pooled cells change direction often.
    QBIMBubbleBaseView* m_incomingView = nullptr;
    QBIMBubbleBaseView* m_outgoingView = nullptr;
    QBIMBubbleBaseView* m_bubbleView = nullptr;
    QBIMMessageStatusView* m_statusView = nullptr;
    IMMessageQuoteView* m_quoteView = nullptr;
    QBHighlightButton* m_selectedButton = nullptr;
    std::shared_ptr<QBContactModel> m_senderContact;
    QBContactNameFollower m_senderNameFollower{this};
    QMetaObject::Connection m_stateObservation;
    // Which binding a delayed state update was meant for: pooled cells move on.
    quint64 m_binding = 0;

    MessageBlock m_clickAvatarBlock;
    MessageBlock m_resendBlock;
    MessageBlock m_recallBlock;
    MessageBlock m_quoteBlock;
    MessageBlock m_selectBlock;
    MessageBlock m_selectActionBlock;
    MessageBlock m_mergePreviewBlock;
    MessageBlock m_quotePreviewBlock;
    QBIMBubbleActions* m_bubbleActions = nullptr;
    // The message bound when a part was last pressed, until its action runs.
    MessagePtr m_pressedMessage;
    bool m_isSelect = false;
    bool m_isMergePreview = false;
    bool m_isWithoutTime = false;
    bool m_selectionButtonShown = false;
};
