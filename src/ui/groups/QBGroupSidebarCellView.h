#pragma once

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"

class QBAvatarImageView;
class QBContactModel;
class QBLabel;
class QLabel;

// One member in the group sidebar: a small round avatar, the name and the role mark after it
// (the crown of the owner and the administrators, the clock of one invited who has not joined).
// The member's type in this group comes with each binding; the shared contact is only read.
class QBGroupSidebarCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBGroupSidebarCellView"); }

    // Member types in a group.
    static constexpr quint64 kOwnerType = 0;
    static constexpr quint64 kMemberType = 1;
    static constexpr quint64 kNotJoinedType = 2;
    static constexpr quint64 kAdminType = 3;

    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarSize = 20;
    static constexpr int kNameLeft = 5;
    static constexpr double kNameFontSize = 12;
    static constexpr int kRoleLeft = 5;
    static constexpr int kRoleSize = 30;
    // The crown is drawn at its own size in the middle of the mark's square.
    static constexpr int kOwnerMarkSize = 15;
    static inline const QString kOwnerImage = QStringLiteral("ContactGroupOwn");
    static inline const QString kNotJoinedImage = QStringLiteral("QBIMGroup_NoJion");

    explicit QBGroupSidebarCellView(QWidget* parent = nullptr);

    // memberType: one of the types above. The owner and the administrators show the crown
    // (also before they joined); other members who have not joined show the clock.
    void configureWithContact(const std::shared_ptr<QBContactModel>& contact, quint64 memberType,
                              bool isOwnerOrAdmin);

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* nameLabel() const { return m_nameLabel; }
    QLabel* ownImageView() const { return m_ownImageView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBGroupSidebarCellView_commonInit();
    void layoutViews();

    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_nameLabel = nullptr;
    QLabel* m_ownImageView = nullptr;
};
