#pragma once

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBContactListStyle.h"

class QBIMGroupModel;
class QBLabel;
class QBAvatarImageView;

// A group chat in the search results: round picture and the group's name.
class QBSearchContentGroupCell : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBSearchContentGroupCell"); }
    static constexpr int kAvatarSize = 38;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToText = 5;
    static constexpr int kRightInset = 5;

    explicit QBSearchContentGroupCell(QWidget* parent = nullptr);

    // Null: no title and no picture.
    void setGroup(const std::shared_ptr<QBIMGroupModel>& group);

    QBAvatarImageView* avatar() const { return m_avatar; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<const QBContactListStyle>& style() const { return m_style; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBSearchContentGroupCell_commonInit();
    void layoutViews();

    std::shared_ptr<const QBContactListStyle> m_style;
    QBAvatarImageView* m_avatar = nullptr;
    QBLabel* m_titleLabel = nullptr;
};
