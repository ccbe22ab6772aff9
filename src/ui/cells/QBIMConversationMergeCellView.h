#pragma once

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"

class QBIMBubbleMergeView;

// A merged chat record's row: the record's bubble in the container of the row's direction. A
// click on the bubble asks the owner to preview the record; its menu quotes or selects the row.
class QBIMConversationMergeCellView : public QBIMConversationBaseAvatarCellView {
    Q_OBJECT

public:
    // A record's bubble is never narrower, however short its lines.
    static constexpr double kMinimumContentWidth = 200;

    explicit QBIMConversationMergeCellView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBIMConversationMergeCellView"); }

    QBIMBubbleMergeView* mergeView() const { return m_mergeView; }

    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;
    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;

private:
    void QBIMConversationMergeCellView_commonInit();
    void bindFlags();

    QBIMBubbleMergeView* m_mergeView = nullptr;
};
