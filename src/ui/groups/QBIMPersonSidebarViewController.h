#pragma once

#include <QColor>

#include <memory>

#include "ui/chat/QBIMBaseSidebarViewController.h"
#include "ui/chat/QBIMChatEnvironment.h"

class QBAvatarImageView;
class QBContactDetailInfoViewController;
class QBContactModel;

// The sidebar of a one-to-one chat: the person's avatar in a white ring and, under it, the
// table of their details. The stored contact shows at once; the server's newest details replace
// it when they come, if the sidebar still shows that person.
class QBIMPersonSidebarViewController : public QBIMBaseSidebarViewController {
    Q_OBJECT

public:
    static constexpr int kRingSide = 67;
    static constexpr int kAvatarSide = 65;
    static constexpr int kRingTop = 43;
    static constexpr int kTableTop = 20;
    static constexpr double kTitleFontSize = 14;
    static constexpr double kSubTitleFontSize = 12;
    static constexpr double kTableLeftOffset = 10;
    // Kept free at the right as at the left, so a long company name does not run to the edge.
    static constexpr int kTableRightMargin = 10;

    explicit QBIMPersonSidebarViewController(QBIMChatEnvironment environment,
                                             QObject* parent = nullptr);
    ~QBIMPersonSidebarViewController() override;

    // The peer of a one-to-one chat: a contact; anything else shows nobody.
    void setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer) override;
    // Asks the server for the person's newest details and shows them.
    void synContactInfo(const std::shared_ptr<QBContactModel>& contact);
    void setupBackgrounColor(const QColor& color) override;

    const std::shared_ptr<QBContactModel>& contact() const { return m_contact; }
    QWidget* avatarBorderImageView();
    QBAvatarImageView* avatarImageView();
    QBContactDetailInfoViewController* infoVC();

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void showContact(const std::shared_ptr<QBContactModel>& contact);
    void layoutParts();

    QBIMChatEnvironment m_environment;
    QWidget* m_avatarBorderImageView = nullptr;
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBContactDetailInfoViewController* m_infoVC = nullptr;
    std::shared_ptr<QBContactModel> m_contact;
    // Only the newest refresh shows.
    quint64 m_request = 0;
};
