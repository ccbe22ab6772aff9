#pragma once

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBContactListStyle.h"

class QBContactModel;
class QBLabel;
class QBAvatarImageView;

// A person in the search results: round picture, display name, address below it and the
// department on the right.
class QBSearchContentPersonCell : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBSearchContentPersonCell"); }
    static constexpr int kAvatarSize = 38;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToText = 5;
    static constexpr int kTextInset = 1;
    static constexpr int kRightInset = 5;
    // The department never takes more than this share of the row, so the name stays readable.
    static constexpr double kDepartmentMaxShare = 0.4;
    // Room kept above and below the two lines when they are taller than the avatar.
    static constexpr int kTextPadding = 3;

    // The height of a row showing this cell: minimum, or more when the name and address lines
    // of the current fonts need it.
    static int rowHeight(int minimum);

    explicit QBSearchContentPersonCell(QWidget* parent = nullptr);

    void setContact(const std::shared_ptr<QBContactModel>& contact);

    QBAvatarImageView* avatar() const { return m_avatar; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QBLabel* subTitleLabel() const { return m_subTitleLabel; }
    QBLabel* departmentLabel() const { return m_departmentLabel; }
    const std::shared_ptr<const QBContactListStyle>& style() const { return m_style; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBSearchContentPersonCell_commonInit();
    void layoutViews();

    std::shared_ptr<const QBContactListStyle> m_style;
    QBAvatarImageView* m_avatar = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QBLabel* m_subTitleLabel = nullptr;
    QBLabel* m_departmentLabel = nullptr;
};
