#pragma once

#include <QDateTime>

#include <memory>
#include <optional>

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBIMBubbleStyle.h"

class QBIMMessageModel;
class QBIMConversationBaseCellViewLayoutModel;
class QBLabel;

// The base of every message row's cell: the time line centred above the message, and the
// message and layout model the cell shows. Pooled: one cell shows many messages in turn, each
// configured in the order time, flags and callbacks, setMessageModel, setLayoutModel.
class QBIMConversationBaseCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static constexpr int kTimeLabelTop = 10;
    static constexpr int kTimeLabelHeight = 15;
    // The time line's height, the 10 points above the label included.
    static constexpr int timeLabelHeightInterval() { return kTimeLabelTop + kTimeLabelHeight; }
    static constexpr int timeLabelHeight() { return kTimeLabelHeight; }

    explicit QBIMConversationBaseCellView(QWidget* parent = nullptr);
    ~QBIMConversationBaseCellView() override;

    static QString identifier() { return QStringLiteral("QBIMConversationBaseCellView"); }

    // The bubble style of the theme current when the cell was made.
    const std::shared_ptr<const QBIMBubbleStyle>& style() const { return m_style; }

    // A time shows the time line ("HH:mm" today, then longer forms); none hides it.
    const std::optional<QDateTime>& time() const { return m_time; }
    void setTime(const std::optional<QDateTime>& time);

    const std::shared_ptr<QBIMMessageModel>& messageModel() const { return m_messageModel; }
    virtual void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message);
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel() const {
        return m_layoutModel;
    }
    virtual void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel);

    QBLabel* timeLabel() const { return m_timeLabel; }
    // The bottom of the time line: 25 with a time, 10 without.
    int timeLineBottom() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Places the cell's parts; subclasses add theirs.
    virtual void layoutParts();

private:
    void QBIMConversationBaseCellView_commonInit();

    std::shared_ptr<const QBIMBubbleStyle> m_style;
    std::optional<QDateTime> m_time;
    std::shared_ptr<QBIMMessageModel> m_messageModel;
    std::shared_ptr<QBIMConversationBaseCellViewLayoutModel> m_layoutModel;
    QBLabel* m_timeLabel = nullptr;
};
