/*
 * Fills a card with one person: on the left a band with avatar, name, address, star and send
 * button over a blurred backdrop, on the right the detail table. setupWithContact() sets the
 * texts, starts the avatar load and ends in loadBand(), which shows the best backdrop at hand and
 * has a better one made through blurBand(). Loads and blurs answer later, so m_contactModel and
 * m_bandKey record what the card wants now, and answers for anything else are dropped. sendMsg()
 * opens the person's conversation and signals success to the owner.
 */
#include "ui/shell/QBContactDetailSummaryViewController.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <utility>

#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBAvatarRingView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBPopoverRootView.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBWebImageView.h"
#include "ui/shell/QBBlurredAvatarCache.h"
#include "ui/shell/QBConversationOpener.h"

namespace {

// What the band shows until the blur of the person's picture is ready: the picture's own
// average colour under the same veil, so the white text is readable from the start.
QColor waitingColourOf(const QImage& picture) {
    // This grey is used when there is no picture to average.
    QColor colour(0x4a, 0x4f, 0x58);
    if (!picture.isNull()) {
        colour =
            picture.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
        colour.setAlpha(255);
    }
    return QBBlurredAvatarCache::veiled(colour);
}

QBLabel* makeBandLabel(QWidget* parent) {
    auto* label = new QBLabel(parent);
    label->setFontSize(QBContactDetailSummaryViewController::kTextSize);
    label->setTextColor(Qt::white);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

QBContactDetailSummaryViewController::QBContactDetailSummaryViewController(QObject* parent)
    : QBContactDetailSummaryViewController(QBSearchEnvironment::forCurrentAccount(), parent) {}

QBContactDetailSummaryViewController::QBContactDetailSummaryViewController(
    QBSearchEnvironment environment, QObject* parent)
    : QBBaseViewController(parent),
      m_environment(std::move(environment)),
      m_infoVC(new QBContactDetailInfoViewController(this)) {}

QBContactDetailSummaryViewController::~QBContactDetailSummaryViewController() = default;

// A loader set on the card wins over the shared one; blurCache() chooses in the same way.
QBImageLoader& QBContactDetailSummaryViewController::imageLoader() const {
    return m_imageLoader != nullptr ? *m_imageLoader : QBImageLoader::shared();
}

QBBlurredAvatarCache& QBContactDetailSummaryViewController::blurCache() const {
    return m_blurCache != nullptr ? *m_blurCache : QBBlurredAvatarCache::shared();
}

QWidget* QBContactDetailSummaryViewController::loadView() {
    auto* page = new QBPopoverRootView();
    page->setObjectName(QStringLiteral("qb_contactSummary"));
    // Sized at once, because viewDidLoad() already places the widgets by the page's width and
    // height.
    page->resize(kWidth, kHeight);
    return page;
}

void QBContactDetailSummaryViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    // The cast relies on loadView() having made a page of this type.
    auto* page = static_cast<QBPopoverRootView*>(view());
    const QColor background = QBThemeManager::sharedManager()
                                  .currentTheme()
                                  ->contactListStyle()
                                  ->contactDetailBackgroundColor;
    page->setBackgroundColor(background);

    m_infoVC->setupBackgrounColor(background);
    m_infoVC->setTitleFontSize(kTableTitleFontSize);
    m_infoVC->setSubTitleFontSize(kTableSubTitleFontSize);
    m_infoVC->setupLeftOffset(kTableLeftOffset);
    m_infoVC->view()->setParent(page);

    // Made before the ring, the avatar and the labels: later siblings are stacked on top, so the
    // band stays behind them.
    auto* band = new QLabel(page);
    band->setObjectName(QStringLiteral("qb_contactSummaryBand"));
    band->setScaledContents(true);
    // Without a pixmap the label paints its palette's window colour, which is how loadBand() shows
    // the waiting colour.
    band->setAutoFillBackground(true);
    band->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatarBackgroundView = band;
    // Needs m_avatarBackgroundView, so it comes after the assignment.
    showBand(QImage());

    m_avatarBorderImageView = new QBAvatarRingView(page);
    m_avatarImageView = new QBAvatarImageView(page);
    m_nameLabel = makeBandLabel(page);
    m_nameLabel->setObjectName(QStringLiteral("qb_contactSummaryName"));
    m_emailLabel = makeBandLabel(page);
    m_emailLabel->setObjectName(QStringLiteral("qb_contactSummaryAddress"));
    // Addresses are cut in the middle: both the name and the domain stay recognisable.
    m_emailLabel->setElideMode(Qt::ElideMiddle);

    m_markImportantButton = new QBContactMarkImportantButton(page);
    // The writer keeps its own copy of the environment and so does not depend on this controller.
    // If the environment has no contact manager, the change of the flag is not written.
    const QBSearchEnvironment environment = m_environment;
    m_markImportantButton->setImportantFlagWriter(
        [environment](const QString& email, bool importFlag) {
            if (environment.contactManager) {
                environment.contactManager().updateImportFlagWithEmail(email, importFlag);
            }
        });

    m_sendMsgButton = new QBHoverImageButton(kSendMessageImage, kSendMessagePressedImage,
                                             kSendMessageHoverImage, kSendMessageToolTipKey, page);
    m_sendMsgButton->setObjectName(QStringLiteral("qb_contactSummarySend"));
    connect(m_sendMsgButton, &QAbstractButton::clicked, this,
            &QBContactDetailSummaryViewController::sendMsg);

    layoutPage();
}

// This accessor and those down to markImportantButton() call view() first, because the widgets are
// made in viewDidLoad() and do not exist before the page is loaded.
QLabel* QBContactDetailSummaryViewController::avatarBackgroundView() {
    view();
    return m_avatarBackgroundView;
}

QBAvatarImageView* QBContactDetailSummaryViewController::avatarImageView() {
    view();
    return m_avatarImageView;
}

QWidget* QBContactDetailSummaryViewController::avatarBorderImageView() {
    view();
    return m_avatarBorderImageView;
}

QBHoverImageButton* QBContactDetailSummaryViewController::sendMsgButton() {
    view();
    return m_sendMsgButton;
}

QBLabel* QBContactDetailSummaryViewController::nameLabel() {
    view();
    return m_nameLabel;
}

QBLabel* QBContactDetailSummaryViewController::emailLabel() {
    view();
    return m_emailLabel;
}

QBContactMarkImportantButton* QBContactDetailSummaryViewController::markImportantButton() {
    view();
    return m_markImportantButton;
}

// The layout, the cache lookups and the blur requests take the size from here. It is part of the
// cache key, so a size worked out differently in one place would miss backdrops already made. The
// cast drops any fraction of a pixel.
QSize QBContactDetailSummaryViewController::bandSize() {
    const QWidget* page = view();
    return {static_cast<int>(page->width() * kBandShare), page->height()};
}

void QBContactDetailSummaryViewController::viewDidLayout() {
    layoutPage();
}

// Works from top to bottom: ring and avatar, name with star, address, send button, each placed
// below the one before. It depends on the page's size and the label texts, so it must run again
// after either changes.
void QBContactDetailSummaryViewController::layoutPage() {
    QWidget* page = view();
    const QSize band = bandSize();
    const int bandWidth = band.width();
    m_avatarBackgroundView->setGeometry(QRect(QPoint(0, 0), band));

    const QRect ring((bandWidth - kRingSize) / 2, kRingTop, kRingSize, kRingSize);
    m_avatarBorderImageView->setGeometry(ring);
    // Half the difference on each side centres the avatar inside the ring.
    const int inset = (kRingSize - kAvatarSize) / 2;
    const QRect avatar = ring.adjusted(inset, inset, -inset, -inset);
    m_avatarImageView->setGeometry(avatar);

    // The name is centred on the band with the star beside it; a name too long for both is cut
    // and the pair moves left so the star stays on the band.
    const int star = QBContactMarkImportantButton::kSize;
    // As an example, take a band of 160, padding 10, gap 4 and star 16, which leaves a room of
    // 120. A name of 100 starts at 30 and the star ends at 150, so the overflow is 0 and the name
    // stays centred. A name of 120 starts at 20, overflows by 10 and moves to 10.
    const int nameRoom = bandWidth - 2 * kBandPadding - kStarGap - star;
    const QSize nameHint = m_nameLabel->sizeHint();
    // std::clamp needs a lower bound no greater than the upper one, so the room is raised to at
    // least 1 on a very narrow band.
    const int nameWidth = std::clamp(nameHint.width(), 1, std::max(1, nameRoom));
    int nameX = (bandWidth - nameWidth) / 2;
    const int overflow = nameX + nameWidth + kStarGap + star - (bandWidth - kBandPadding);
    if (overflow > 0) {
        nameX = std::max(kBandPadding, nameX - overflow);
    }
    const QRect name(nameX, avatar.bottom() + 1 + kNameGap, nameWidth,
                     std::max(1, nameHint.height()));
    m_nameLabel->setGeometry(name);
    // Lines up the middle of the star with the middle of the name.
    m_markImportantButton->move(name.right() + 1 + kStarGap, name.center().y() - star / 2);

    const QSize addressHint = m_emailLabel->sizeHint();
    // The address has no star beside it, so it may use the whole band between the paddings.
    const int addressWidth =
        std::clamp(addressHint.width(), 1, std::max(1, bandWidth - 2 * kBandPadding));
    const QRect address((bandWidth - addressWidth) / 2, name.bottom() + 1 + kAddressGap,
                        addressWidth, std::max(1, addressHint.height()));
    m_emailLabel->setGeometry(address);

    m_sendMsgButton->setGeometry((bandWidth - kSendButtonSize) / 2,
                                 address.bottom() + 1 + kSendButtonGap, kSendButtonSize,
                                 kSendButtonSize);

    // The table gets what the band leaves of the page's width.
    m_infoVC->view()->setGeometry(bandWidth, 0, page->width() - bandWidth, page->height());
    m_infoVC->setPreferedWidth(page->width() - bandWidth - kTableWidthInset);
}

// Can be called again and again on one card, with null to empty it. The steps for null also stop
// what is still under way for the person before.
void QBContactDetailSummaryViewController::setupWithContact(
    const std::shared_ptr<QBContactModel>& contact) {
    view();
    // Set before any load starts, since the band's load compares its contact with this one when it
    // answers.
    m_contactModel = contact;
    m_markImportantButton->setContact(contact);
    if (!contact) {
        // A load still running for the previous person could otherwise fill the emptied card.
        QBWebImageView::cancelImageLoad(m_avatarImageView);
        QBWebImageView::cancelImageLoad(m_avatarBackgroundView);
        m_avatarImageView->setImageWithUrl(QString(), QImage());
        m_nameLabel->setText(QString());
        m_emailLabel->setText(QString());
        // Keys from bandKeyFor() are not empty, so a blur still being made no longer matches and
        // is dropped.
        m_bandKey.clear();
        showBand(QImage());
        m_infoVC->setupWithContact(nullptr);
        layoutPage();
        return;
    }
    const QImage placeholder = contact->avatarPlaceHolder();
    const QString address = contact->headImageUrl();
    // The load may answer after the card is gone, so the callback holds a guarded pointer to the
    // avatar view.
    QPointer<QBAvatarImageView> avatar = m_avatarImageView;
    QBWebImageView::setImageWithUrl(
        m_avatarImageView, address, 0, placeholder,
        [avatar](const QImage& image) {
            if (avatar) {
                avatar->setImageWithUrl(QString(), image);
            }
        },
        {}, &imageLoader());

    m_nameLabel->setText(contact->displayName());
    m_emailLabel->setText(contact->account());
    QBPlainText::setToolTip(m_nameLabel, contact->displayName());
    QBPlainText::setToolTip(m_emailLabel, contact->account());
    // Comes after the texts, whose size hints decide the widths and the positions below them.
    layoutPage();
    m_infoVC->setupWithContact(contact);
    loadBand(contact);
}

// The first word keeps the two kinds of backdrop apart for the same account. A new checksum, name
// or colour gives a new key, so a backdrop made from the old picture is not found for the new one.
QString QBContactDetailSummaryViewController::bandKeyFor(const QBContactModel& contact,
                                                         bool fromAvatar) {
    // The letter avatar is drawn from the name and the colour; a picture is named by its key.
    return fromAvatar
               ? QStringLiteral("avatar\n%1\n%2").arg(contact.account(), contact.headChecksum())
               : QStringLiteral("letter\n%1\n%2\n%3")
                     .arg(contact.account(), contact.displayName(), contact.headDefaultColorStr());
}

// Tries the blurred picture from the cache first, then the blurred letter avatar, then a plain
// colour. Unless the first is found, it goes on to blur the letter avatar, or to load the picture
// and blur that.
void QBContactDetailSummaryViewController::loadBand(
    const std::shared_ptr<QBContactModel>& contact) {
    const QSize size = bandSize();
    const QString avatarKey = bandKeyFor(*contact, true);
    const QString letterKey = bandKeyFor(*contact, false);
    const QString address = contact->headImageUrl();
    // A person seen before shows at once, with no load and no blur.
    if (!address.isEmpty()) {
        const QImage cached = blurCache().cachedBackdrop(avatarKey, size);
        if (!cached.isNull()) {
            // The band may still be loading the previous person's picture, which is no longer
            // wanted.
            QBWebImageView::cancelImageLoad(m_avatarBackgroundView);
            m_bandKey = avatarKey;
            showBand(cached);
            return;
        }
    }
    const QImage letter = blurCache().cachedBackdrop(letterKey, size);
    // Replaces the previous person's key, so a blur still being made for them cannot land while
    // this picture loads.
    m_bandKey = letterKey;
    if (letter.isNull()) {
        // The old pixmap has to go first, as it would cover the waiting colour.
        showBand(QImage());
        QPalette palette = m_avatarBackgroundView->palette();
        palette.setColor(QPalette::Window, waitingColourOf(contact->avatarPlaceHolder()));
        m_avatarBackgroundView->setPalette(palette);
    } else {
        showBand(letter);
    }
    if (address.isEmpty()) {
        QBWebImageView::cancelImageLoad(m_avatarBackgroundView);
        // If the letter backdrop is already cached, this request is answered from the cache and
        // shows the same image again.
        blurBand(letterKey, contact->avatarPlaceHolder());
        return;
    }
    const QPointer<QBContactDetailSummaryViewController> self(this);
    // A weak pointer, so that a slow load does not keep the contact alive.
    const std::weak_ptr<QBContactModel> weakContact = contact;
    // The band loads the picture for itself: the loader makes one download of the two loads.
    QBWebImageView::setImageWithUrl(
        m_avatarBackgroundView, address, 0, QImage(), [](const QImage&) {},
        [self, weakContact](const QImage& image, const QBError&) {
            const std::shared_ptr<QBContactModel> shown = weakContact.lock();
            // Drops the answer if the card is gone or has moved on to another contact object.
            if (!self || !shown || shown != self->m_contactModel) {
                return;
            }
            // A load that brought no picture falls back to the letter avatar under its own key, so
            // its blur is not stored as that of the picture.
            if (image.width() > 0 && image.height() > 0) {
                self->blurBand(bandKeyFor(*shown, true), image);
            } else {
                self->blurBand(bandKeyFor(*shown, false), shown->avatarPlaceHolder());
            }
        },
        &imageLoader());
}

void QBContactDetailSummaryViewController::blurBand(const QString& key, const QImage& source) {
    // Set before the request, because the completion compares its key with this one. Of two
    // requests with different keys, only the later one reaches the band, whichever is ready first.
    m_bandKey = key;
    const QPointer<QBContactDetailSummaryViewController> self(this);
    blurCache().backdrop(key, source, bandSize(), [self, key](const QImage& backdrop) {
        // A late backdrop lands only while the card still waits for it.
        if (self && self->m_bandKey == key && !backdrop.isNull()) {
            self->showBand(backdrop);
        }
    });
}

// A null image clears the pixmap and lets the label's background colour show.
void QBContactDetailSummaryViewController::showBand(const QImage& image) {
    m_bandImage = image;
    m_avatarBackgroundView->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void QBContactDetailSummaryViewController::sendMsg() {
    // An emptied card has nobody to write to.
    if (!m_contactModel) {
        return;
    }
    // The manager may be null here and is passed on as it is; the opener's result decides what
    // follows.
    const auto manager =
        m_environment.conversationManager ? m_environment.conversationManager() : nullptr;
    if (QBConversationOpener::openConversationWithContact(manager, m_contactModel,
                                                          m_environment.notificationCenter())) {
        // Sent only when the opener reports success, so after a failure the popover that listens
        // for it stays open.
        Q_EMIT didSendMessage();
    }
}
