#pragma once

#include <QLabel>

#include "ui/kit/QBContactListBaseCellView.h"
#include "ui/kit/QBContactListCellViewItem.h"

class QBAvatarImageView;
class QBLabel;

// A person row of the contact lists: round picture, name over address, a remark on the right
// and, in picker mode, a tick mark at the right edge. Children are placed by hand, so rebinding
// a row on scroll lays out no text twice.
class QBContactListPersonCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListPersonCellView"); }
    static constexpr int kAvatarSize = 36;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToText = 5;
    static constexpr int kTextToRemark = 10;
    static constexpr int kRemarkRight = 5;
    static constexpr int kRemarkRightWhenEditing = 30;
    static constexpr int kMarkSize = 20;
    static constexpr int kMarkRight = 5;
    static constexpr double kLockedMarkOpacity = 0.4;
    // Room kept above and below the two lines when they are taller than the avatar.
    static constexpr int kTextPadding = 3;
    // A remark too wide to sit beside the whole name keeps at least this part of the text
    // column (one in three); the name keeps the rest.
    static constexpr int kRemarkShareOfColumn = 3;

    // The height of a row showing this cell: minimum, or more when the name and address lines
    // of the current fonts need it.
    static int rowHeight(int minimum);
    static inline const QString kSelectedImage = QStringLiteral("ContactSelectedAll");
    static inline const QString kUnselectedImage = QStringLiteral("ContactSelectedNone");

    explicit QBContactListPersonCellView(QWidget* parent = nullptr);

    void setupWithModel(const QBContactListCellViewItem& item);
    // Picker mode; set once, when the cell is made.
    void setIsEdit(bool isEdit);
    bool isEdit() const { return m_isEdit; }
    void setIsSelected(bool isSelected);
    bool isSelected() const { return m_isSelected; }
    // A mark that cannot be changed: drawn faded.
    void setIsLocked(bool isLocked);
    bool isLocked() const { return m_isLocked; }
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;
    // In picker mode, whether the person is picked.
    std::optional<bool> tickState() const override;

    QBAvatarImageView* avatarImageView() const { return m_avatar; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QBLabel* subTitleLabel() const { return m_subTitleLabel; }
    QBLabel* remarkLabel() const { return m_remarkLabel; }
    // The tick mark, made on first use.
    QLabel* selectedImageView();
    bool hasSelectedImageView() const { return m_selectedImageView != nullptr; }
    // The image name the mark shows; empty outside picker mode.
    QString selectedImageName() const;

protected:
    // The directory's rows keep their picture flush with the left edge.
    void setAvatarLeft(int left);
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactListPersonCellView_commonInit();
    void layoutViews();
    void showMark();

    QBAvatarImageView* m_avatar = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QBLabel* m_subTitleLabel = nullptr;
    QBLabel* m_remarkLabel = nullptr;
    QLabel* m_selectedImageView = nullptr;
    int m_avatarLeft = kAvatarLeft;
    bool m_isEdit = false;
    bool m_isSelected = false;
    bool m_isLocked = false;
};
