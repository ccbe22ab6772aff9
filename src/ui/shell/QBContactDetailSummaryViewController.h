#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBAvatarImageView;
class QBBlurredAvatarCache;
class QBContactDetailInfoViewController;
class QBContactMarkImportantButton;
class QBContactModel;
class QBHoverImageButton;
class QBImageLoader;
class QBLabel;
class QLabel;

// The compact card of one person that the contact popover shows: on the left a band with a
// blurred copy of the avatar, and over it the avatar, the name, the address, the
// mark-important toggle and the send-message button; on the right the table of the person's
// details. Made once and reused for every person. Main thread only.
class QBContactDetailSummaryViewController : public QBBaseViewController {
    Q_OBJECT

public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 250;
    static constexpr double kBandShare = 0.3;
    static constexpr int kRingSize = 57;
    static constexpr int kAvatarSize = 55;
    static constexpr int kRingTop = 20;
    static constexpr double kTextSize = 13;
    static constexpr int kNameGap = 10;
    static constexpr int kAddressGap = 5;
    static constexpr int kStarGap = 5;
    static constexpr int kSendButtonSize = 50;
    static constexpr int kSendButtonGap = 10;
    // Room kept between the band's texts and its edges.
    static constexpr int kBandPadding = 6;
    static constexpr double kTableLeftOffset = 10;
    static constexpr double kTableTitleFontSize = 17;
    static constexpr double kTableSubTitleFontSize = 15;
    // The table's measuring width is the page's less the band and this much.
    static constexpr double kTableWidthInset = 40;

    static inline const QString kSendMessageImage = QStringLiteral("ContactMsg");
    static inline const QString kSendMessagePressedImage = QStringLiteral("ContactMsg_HL");
    static inline const QString kSendMessageHoverImage = QStringLiteral("ContactMsg_MouseEntered");
    static inline const QString kSendMessageToolTipKey = QStringLiteral("SendMsg");

    // The current account's contacts and conversations.
    explicit QBContactDetailSummaryViewController(QObject* parent = nullptr);
    explicit QBContactDetailSummaryViewController(QBSearchEnvironment environment,
                                                  QObject* parent = nullptr);
    ~QBContactDetailSummaryViewController() override;

    // Where pictures come from and where backdrops are kept; the process's unless set (tests
    // give their own). Set before the first contact.
    void setImageLoader(QBImageLoader* loader) { m_imageLoader = loader; }
    void setBlurCache(QBBlurredAvatarCache* cache) { m_blurCache = cache; }

    // Shows the person: avatar, name, address, the stored important mark and the details.
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact);
    const std::shared_ptr<QBContactModel>& contactModel() const { return m_contactModel; }

    // The send button's action: opens the person's conversation (made when there is none)
    // and announces it, so the chat tab shows it. Nothing without a contact.
    void sendMsg();

    QBContactDetailInfoViewController* infoVC() const { return m_infoVC; }
    QLabel* avatarBackgroundView();
    QBAvatarImageView* avatarImageView();
    QWidget* avatarBorderImageView();
    QBHoverImageButton* sendMsgButton();
    QBLabel* nameLabel();
    QBLabel* emailLabel();
    QBContactMarkImportantButton* markImportantButton();

    // The band's size on the page.
    QSize bandSize();
    // The backdrop the band shows; null while it waits for one.
    QImage bandImage() const { return m_bandImage; }
    // The backdrop's key the band waits for or shows: the person and the picture it is made
    // from.
    const QString& bandKey() const { return m_bandKey; }
    static QString bandKeyFor(const QBContactModel& contact, bool fromAvatar);

Q_SIGNALS:
    // The person's conversation was opened.
    void didSendMessage();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void layoutPage();
    void loadBand(const std::shared_ptr<QBContactModel>& contact);
    void blurBand(const QString& key, const QImage& source);
    void showBand(const QImage& image);
    QBImageLoader& imageLoader() const;
    QBBlurredAvatarCache& blurCache() const;

    QBSearchEnvironment m_environment;
    QBImageLoader* m_imageLoader = nullptr;
    QBBlurredAvatarCache* m_blurCache = nullptr;
    QBContactDetailInfoViewController* m_infoVC;
    QPointer<QLabel> m_avatarBackgroundView;
    QPointer<QWidget> m_avatarBorderImageView;
    QPointer<QBAvatarImageView> m_avatarImageView;
    QPointer<QBLabel> m_nameLabel;
    QPointer<QBLabel> m_emailLabel;
    QPointer<QBContactMarkImportantButton> m_markImportantButton;
    QPointer<QBHoverImageButton> m_sendMsgButton;
    std::shared_ptr<QBContactModel> m_contactModel;
    QString m_bandKey;
    QImage m_bandImage;
};
