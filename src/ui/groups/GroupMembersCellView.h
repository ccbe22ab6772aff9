#pragma once

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"

class QBAvatarImageView;
class QBContactModel;
class QBLabel;
class QLabel;

// One member of the members picker: the round avatar, the name, the not-joined mark and the
// selection mark at the right. What belongs to the member in this group (its type, its mark)
// comes with each binding and is never read from or written onto the shared contact.
class GroupMembersCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("GroupMembersCellView"); }

    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarSize = 30;
    static constexpr int kNameLeft = 5;
    static constexpr double kNameFontSize = 12;
    static constexpr int kNoJoinLeft = 5;
    static constexpr int kNoJoinSize = 30;
    static constexpr int kSelectedRight = 5;
    static constexpr int kSelectedSize = 20;
    // Member type of one who was invited and has not joined.
    static constexpr quint64 kNotJoinedType = 2;
    static inline const QString kNoJoinImage = QStringLiteral("QBIMGroup_NoJion");
    static inline const QString kSelectedImage = QStringLiteral("ContactSelectedAll");
    static inline const QString kUnselectedImage = QStringLiteral("ContactSelectedNone");

    explicit GroupMembersCellView(QWidget* parent = nullptr);

    // memberType: 1 member, 2 invited and not joined, 3 administrator.
    void configureCellWithModel(const std::shared_ptr<QBContactModel>& contact, quint64 memberType,
                                bool isSelect);

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* nameLabel() const { return m_nameLabel; }
    QLabel* noJionImageView() const { return m_noJionImageView; }
    QLabel* selectedButton();
    bool isSelect() const { return m_isSelect; }
    std::optional<bool> tickState() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void GroupMembersCellView_commonInit();
    void layoutViews();

    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_nameLabel = nullptr;
    QLabel* m_noJionImageView = nullptr;
    QLabel* m_selectedButton = nullptr;
    bool m_isSelect = false;
};
