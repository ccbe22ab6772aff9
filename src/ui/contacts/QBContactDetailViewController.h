#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui/contacts/QBContactListEnvironment.h"
#include "ui/kit/QBBaseViewController.h"

class QBAvatarImageView;
class QBContactDetailInfoViewController;
class QBContactMarkImportantButton;
class QBContactModel;
class QBHoverImageButton;
class QBLabel;
class QInputDialog;
class QLabel;

// The person card of the contacts tab: a decorative band with the person's avatar in a white
// ring, name, mark-important toggle and address, three buttons on the band's lower edge (new
// group chat, send message, edit remark) and the person's details under the band.
//
// Made once by the detail side and reused for every person. The toggle shows and writes the
// contact's stored important mark; the remark button edits the remark name, which is stored
// and shown at once.
class QBContactDetailViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;

    static constexpr int kBandHeight = 280;
    static constexpr int kRingSize = 116;
    static constexpr int kRingTop = 20;
    static constexpr int kAvatarSize = 110;
    static constexpr int kPlaceholderSize = 150;
    static constexpr int kNameSpacing = 20;
    static constexpr int kMarkSpacing = 20;
    static constexpr int kAddressSpacing = 10;
    static constexpr int kButtonSize = 60;
    // The buttons' centres lie this far above the band's lower edge, this far apart.
    static constexpr int kButtonCentreAboveBand = 30;
    static constexpr int kButtonGap = 40;
    static constexpr int kInfoWidth = 300;
    // Side margin of the name and address on a narrow page.
    static constexpr int kTextMargin = 20;
    static constexpr double kNameFontSize = 20;
    static constexpr double kAddressFontSize = 15;
    static constexpr int kBandTiles = 3;
    // Room for a name of some length in the remark sheet.
    static constexpr int kRemarkSheetWidth = 320;
    static inline const QString kBandImage = QStringLiteral("ContactDetailBackground");
    static inline const QString kGroupChatKey = QStringLiteral("NewGroupChat");
    static inline const QString kSendMsgKey = QStringLiteral("SendMsg");
    static inline const QString kEditRemarksKey = QStringLiteral("EditRemarks");

    // The current account's.
    explicit QBContactDetailViewController(QObject* parent = nullptr);
    explicit QBContactDetailViewController(QBContactListEnvironment environment,
                                           QObject* parent = nullptr);
    ~QBContactDetailViewController() override;

    // Shows the person: avatar, name, address, important mark and details.
    void setupWithContact(const Contact& contact);
    const Contact& contactModel() const { return m_contactModel; }

    // The buttons' actions; each does nothing while no person is shown.
    void sendMsg();
    void createGroup();
    // Asks for the remark name in a sheet on the page's window.
    void editRemark();
    // Stores the remark name of the person shown (an empty one removes it) and shows them again.
    void saveRemark(const QString& remark);
    // Stores the remark name of the person at the address, as kept by the contact store; the
    // card shows it when that person is shown.
    void saveRemark(const QString& address, const QString& remark);

    // Runs after the shown person's name changed here (a remark was saved).
    void setDidChangeContactBlock(std::function<void(const Contact&)> block) {
        m_didChangeContactBlock = std::move(block);
    }

    QLabel* backgroundImageView();
    QBAvatarImageView* avatarImageView();
    QWidget* avatarBorderImageView();
    QBLabel* nameLabel();
    QBLabel* emailLabel();
    QBContactMarkImportantButton* markImportantButton();
    QBHoverImageButton* groupChatButton();
    QBHoverImageButton* sendMsgButton();
    QBHoverImageButton* editRemarkButton();
    QBContactDetailInfoViewController* infoVC();
    // The remark sheet while it is open, for tests.
    QInputDialog* remarkDialog() const;

    // The band picture: the tile three times side by side, scaled to kBandHeight.
    static QImage bandImage();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void layoutViews();
    void showBand();

    QBContactListEnvironment m_environment;
    Contact m_contactModel;
    std::function<void(const Contact&)> m_didChangeContactBlock;
    QPixmap m_bandPixmap;
    QPointer<QLabel> m_backgroundImageView;
    QPointer<QWidget> m_avatarBorderImageView;
    QPointer<QBAvatarImageView> m_avatarImageView;
    QPointer<QBLabel> m_nameLabel;
    QPointer<QBLabel> m_emailLabel;
    QPointer<QBContactMarkImportantButton> m_markImportantButton;
    QPointer<QBHoverImageButton> m_groupChatButton;
    QPointer<QBHoverImageButton> m_sendMsgButton;
    QPointer<QBHoverImageButton> m_editRemarkButton;
    QPointer<QBContactDetailInfoViewController> m_infoVC;
    QPointer<QInputDialog> m_remarkDialog;
};
