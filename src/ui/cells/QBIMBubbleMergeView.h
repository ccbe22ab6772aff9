#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "ui/cells/QBIMBubbleActions.h"
#include "ui/kit/QBBaseView.h"

class QBIMConversationMergeCellViewLayoutModel;
class QBIMMessageModel;
class QBLabel;

// A merged chat record inside a bubble: a title naming whose chat it was and the first three
// recorded messages as "name：summary" lines, people named as the record's window names them
// (QBIMMergeRecordNames). A single click asks to preview the record; the
// context menu offers quote and select. Made once per cell and bound to each record in turn.
class QBIMBubbleMergeView : public QBBaseView, public QBIMBubbleActions {
    Q_OBJECT

public:
    using PreviewBlock = std::function<void(const std::shared_ptr<QBIMMessageModel>& message)>;

    static constexpr int kSummaryLines = 3;
    // Rows of 20 points: the title 5 points from the top, then a line every 25 points.
    static constexpr int kRowHeight = 20;
    static constexpr int kTitleTop = 5;
    static constexpr int kRowStep = 25;
    // Room the layout's frame keeps beside the rows.
    static constexpr int kRowInset = 10;

    static inline const QString kSummaryFormatKey = QStringLiteral("%1：%2");

    explicit QBIMBubbleMergeView(QWidget* parent = nullptr);

    const std::shared_ptr<QBIMMessageModel>& messageModel() const { return m_messageModel; }
    // Shows the record: title, summary lines and colours.
    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message);
    // The rows are at least as wide as the layout's frame less the inset.
    void setMergeLayout(const QBIMConversationMergeCellViewLayoutModel& layout);

    void setPreviewBlock(PreviewBlock block) { m_previewBlock = std::move(block); }

    // What the context menu offers now: quote and select, unless the row is in a preview or in
    // multi-select mode.
    QBIMBubbleMenu::Items menuItems();

    QBLabel* titleLab() const { return m_titleLab; }
    QBLabel* summaryLab(int index) const { return m_summaryLabs.at(static_cast<size_t>(index)); }
    // The number of summary lines the record shows (at most three).
    int summaryLineCount() const { return m_summaryLineCount; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void QBIMBubbleMergeView_commonInit();
    void layoutRows();
    void setTextColor(const QColor& color);

    std::shared_ptr<QBIMMessageModel> m_messageModel;
    QBLabel* m_titleLab = nullptr;
    std::array<QBLabel*, kSummaryLines> m_summaryLabs{};
    int m_summaryLineCount = 0;
    double m_minimumRowWidth = 0;
    PreviewBlock m_previewBlock;
};
