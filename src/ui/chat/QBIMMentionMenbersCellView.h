#pragma once

#include <memory>

#include "ui/kit/QBContactListBaseCellView.h"

class QBAvatarImageView;
class QBContactModel;
class QBLabel;
class QLabel;

// One member of the mention picker: the round avatar, the name as wide as its text, and the
// owner mark after it. Children are placed by hand, so rebinding a row lays out no text twice.
class QBIMMentionMenbersCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBIMMentionMenbersCellView"); }

    static constexpr int kAvatarSize = 20;
    static constexpr int kAvatarLeft = 8;
    static constexpr int kAvatarToName = 5;
    static constexpr int kNameToOwnMark = 5;
    static constexpr int kOwnMarkSize = 15;
    // Room kept free at the right edge when a name has to be cut.
    static constexpr int kRightMargin = 2;
    static constexpr double kNameFontSize = 12;
    static inline const QString kOwnImage = QStringLiteral("ContactGroupOwn");

    explicit QBIMMentionMenbersCellView(QWidget* parent = nullptr);

    // Shows the member: avatar (letter avatar until the picture arrives), display name, and the
    // owner mark when isOwner (never on the everyone entry). A null member shows an empty row.
    void setupWithModel(const std::shared_ptr<QBContactModel>& member, bool isOwner);
    const std::shared_ptr<QBContactModel>& member() const { return m_member; }

    bool isOwn() const { return m_isOwn; }
    void setIsOwn(bool isOwn);

    // A picked row keeps the name's colour.
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* nameLabel() const { return m_nameLabel; }
    QLabel* ownImageView() const { return m_ownImageView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMMentionMenbersCellView_commonInit();
    void layoutViews();

    std::shared_ptr<QBContactModel> m_member;
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_nameLabel = nullptr;
    QLabel* m_ownImageView = nullptr;
    bool m_isOwn = false;
};
