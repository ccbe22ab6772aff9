/*
 * Builds a person card, fills it for one contact at a time and carries out the actions of its
 * three buttons. The widgets are created once in loadView and placed by layoutViews, which runs
 * again after each contact change because the labels are sized by their text. The state shared by
 * the methods is m_contactModel: setupWithContact sets it, and the button actions do nothing while
 * it is null. A remark travels from editRemark through the dialog to saveRemark, which updates the
 * contact store and, if that person is on the card, runs setupWithContact again.
 */
#include "ui/contacts/QBContactDetailViewController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>

#include "contacts/QBContactManager.h"
#include "foundation/QBImage.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBConversationOpener.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

// One tile of the band as drawn; three side by side make the band.
constexpr QSize kBandTileSize(400, QBContactDetailViewController::kBandHeight);

// Derives the three picture names from one base name: ContactMsg gives ContactMsg, ContactMsg_HL
// and ContactMsg_MouseEntered. The size is fixed here, so layoutViews only has to move the button.
QBHoverImageButton* makeActionButton(const QString& image, const QString& toolTipKey,
                                     QWidget* parent) {
    auto* button =
        new QBHoverImageButton(image, image + QStringLiteral("_HL"),
                               image + QStringLiteral("_MouseEntered"), toolTipKey, parent);
    button->setFixedSize(QBContactDetailViewController::kButtonSize,
                         QBContactDetailViewController::kButtonSize);
    return button;
}

}  // namespace

QBContactDetailViewController::QBContactDetailViewController(QObject* parent)
    : QBContactDetailViewController(QBContactListEnvironment::forCurrentAccount(), parent) {}

// Stores the environment and makes no widget; those wait for loadView.
QBContactDetailViewController::QBContactDetailViewController(QBContactListEnvironment environment,
                                                             QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {}

QBContactDetailViewController::~QBContactDetailViewController() = default;

QImage QBContactDetailViewController::bandImage() {
    const QImage tile = QBImageResource::pixmap(kBandImage, kBandTileSize, 1).toImage();
    // A tile that cannot be loaded gives a null band, which showBand answers by clearing its
    // label.
    if (tile.isNull()) {
        return {};
    }
    QList<QImage> tiles;
    for (int i = 0; i < kBandTiles; ++i) {
        tiles.append(tile);
    }
    const QImage row = QBImage::imageByTilingImages(tiles, 0, 0, false);
    // Sets the height to kBandHeight and keeps the row's width. With tiles of the requested 400 x
    // 280 the band is 3 * 400 = 1200 wide.
    return QBImage::imageResize(row, QSizeF(row.width(), kBandHeight));
}

// Creates and connects the widgets without placing them, since the new page has not been given its
// size yet. Siblings made later are stacked above earlier ones, so the band has to come first.
QWidget* QBContactDetailViewController::loadView() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    auto* view = new QBBaseView();
    QBViewExtension::setBackgroundColor(view, style->contactDetailBackgroundColor);

    m_backgroundImageView = new QLabel(view);
    m_backgroundImageView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_backgroundImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Kept apart from the label's own pixmap, so that showBand scales from the original each time
    // and not from an already stretched copy.
    m_bandPixmap = QPixmap::fromImage(bandImage());

    m_avatarBorderImageView = new QWidget(view);
    m_avatarBorderImageView->setObjectName(QStringLiteral("avatarRing"));
    m_avatarBorderImageView->setAttribute(Qt::WA_StyledBackground, true);
    // A radius of half the side turns the square into a circle: 116 / 2 = 58. The selector names
    // the object, so the rule applies to the ring alone.
    m_avatarBorderImageView->setStyleSheet(
        QStringLiteral("#avatarRing { background: white; border-radius: %1px; }")
            .arg(kRingSize / 2));
    // Made after the ring so that it lies on top of it; 110 inside 116 leaves a white rim 3 wide
    // all round.
    m_avatarImageView = new QBAvatarImageView(view);
    m_avatarImageView->setFixedSize(kAvatarSize, kAvatarSize);

    m_nameLabel = new QBLabel(view);
    m_nameLabel->setFontSize(kNameFontSize);
    // The theme's colours: the card keeps its light page under a dark desktop.
    m_nameLabel->setTextColor(style->titleColor);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_emailLabel = new QBLabel(view);
    m_emailLabel->setFontSize(kAddressFontSize);
    m_emailLabel->setTextColor(style->subtitleColor);
    m_emailLabel->setAlignment(Qt::AlignCenter);

    m_markImportantButton = new QBContactMarkImportantButton(view);
    // Copied out of the environment, so the writer below needs no pointer to this controller. The
    // manager itself is fetched anew for each write.
    const std::function<QBContactManager()> contactManager = m_environment.search.contactManager;
    m_markImportantButton->setImportantFlagWriter(
        [contactManager](const QString& email, bool flag) {
            // Without a manager the toggle's change is not written anywhere by this writer.
            if (contactManager) {
                contactManager().updateImportFlagWithEmail(email, flag);
            }
        });

    m_groupChatButton = makeActionButton(QStringLiteral("ContactAdd"), kGroupChatKey, view);
    m_sendMsgButton = makeActionButton(QStringLiteral("ContactMsg"), kSendMsgKey, view);
    m_editRemarkButton = makeActionButton(QStringLiteral("ContactEdit"), kEditRemarksKey, view);
    connect(m_groupChatButton, &QAbstractButton::clicked, this, [this] { createGroup(); });
    connect(m_sendMsgButton, &QAbstractButton::clicked, this, [this] { sendMsg(); });
    connect(m_editRemarkButton, &QAbstractButton::clicked, this, [this] { editRemark(); });

    m_infoVC = new QBContactDetailInfoViewController(this);
    m_infoVC->setupBackgrounColor(style->contactDetailBackgroundColor);
    m_infoVC->view()->setParent(view);
    return view;
}

// The first placement happens before a contact is set; labels without text are then 1 wide.
void QBContactDetailViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    layoutViews();
}

void QBContactDetailViewController::viewDidLayout() {
    layoutViews();
}

// Chooses between three cases: no picture, a page wider than the band, and a page the band covers.
// With a band 1200 wide, a page of 1500 gets a copy stretched to 1500 x 280, while a page of 900
// shows the left 900 of the unscaled band and the label cuts off the rest.
void QBContactDetailViewController::showBand() {
    const int width = view()->width();
    if (m_bandPixmap.isNull()) {
        m_backgroundImageView->clear();
    } else if (width > m_bandPixmap.width()) {
        // Wider than the band: stretched across, as a band set to stretch is.
        m_backgroundImageView->setPixmap(m_bandPixmap.scaled(
            width, kBandHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else if (m_backgroundImageView->pixmap().cacheKey() != m_bandPixmap.cacheKey()) {
        // The cache keys differ when the label is empty or still holds a stretched copy. While
        // they match, a resize does not set the same pixmap again.
        m_backgroundImageView->setPixmap(m_bandPixmap);
    }
    m_backgroundImageView->setGeometry(0, 0, width, kBandHeight);
}

// Places everything around the page's vertical centre line. The ring, name and address are stacked
// from the top, the buttons are measured up from the band's lower edge, and the info page starts
// where the band ends.
void QBContactDetailViewController::layoutViews() {
    QWidget* page = view();
    const int width = page->width();
    const int centre = width / 2;
    showBand();

    m_avatarBorderImageView->setGeometry(centre - kRingSize / 2, kRingTop, kRingSize, kRingSize);
    // Centres the avatar in the ring: its top is 20 + (116 - 110) / 2 = 23.
    m_avatarImageView->move(centre - kAvatarSize / 2, kRingTop + (kRingSize - kAvatarSize) / 2);

    // Labels take the size of their text (at least 1 x 1), within the page's margins; the
    // toggle's room beside the name is kept inside the page too.
    const QSize mark = m_markImportantButton->sizeHint();
    // Measures the text as the label shows it, plus 2 of slack. On a very narrow page maxWidth can
    // be negative; the inner qMax lifts it to 1, because qBound needs an upper limit no smaller
    // than its lower one.
    const auto textSize = [](const QBLabel* label, int maxWidth) {
        const QFontMetrics metrics(label->font());
        const QString text = label->shownText();
        const int wanted = text.isEmpty() ? 1 : metrics.horizontalAdvance(text) + 2;
        return QSize(qBound(1, wanted, qMax(1, maxWidth)), qMax(1, metrics.height()));
    };
    // The toggle's room is taken off on both sides although it stands only on the right, because
    // the name stays centred. With a toggle 20 wide on a page of 400, the name may take 400 - 2 *
    // (20 + 20 + 20) = 280.
    const QSize name =
        textSize(m_nameLabel, width - 2 * (kTextMargin + kMarkSpacing + mark.width()));
    const int nameTop = kRingTop + kRingSize + kNameSpacing;
    m_nameLabel->setGeometry(centre - name.width() / 2, nameTop, name.width(), name.height());
    // QRect::right() is the last column inside the rectangle, so the + 1 steps to the first one
    // past the name before the spacing is added.
    m_markImportantButton->setGeometry(m_nameLabel->geometry().right() + 1 + kMarkSpacing,
                                       nameTop + (name.height() - mark.height()) / 2, mark.width(),
                                       mark.height());
    const QSize address = textSize(m_emailLabel, width - 2 * kTextMargin);
    m_emailLabel->setGeometry(centre - address.width() / 2,
                              nameTop + name.height() + kAddressSpacing, address.width(),
                              address.height());

    // Works out as 280 - 30 - 60 / 2 = 220, so buttons 60 high end exactly on the band's lower
    // edge.
    const int buttonTop = kBandHeight - kButtonCentreAboveBand - kButtonSize / 2;
    const int sendLeft = centre - kButtonSize / 2;
    m_sendMsgButton->move(sendLeft, buttonTop);
    // The outer buttons start 60 + 40 = 100 to the left and right of the middle one.
    m_groupChatButton->move(sendLeft - kButtonGap - kButtonSize, buttonTop);
    m_editRemarkButton->move(sendLeft + kButtonSize + kButtonGap, buttonTop);

    // The info page keeps its width of 300 whatever the page's width; on a page shorter than the
    // band its height is 0, not negative.
    m_infoVC->view()->setGeometry(centre - kInfoWidth / 2, kBandHeight, kInfoWidth,
                                  qMax(0, page->height() - kBandHeight));
}

// Calling view() first gets the page built, so the member is set by the time it is returned. The
// other widget getters and infoVC rely on the same step.
QLabel* QBContactDetailViewController::backgroundImageView() {
    view();
    return m_backgroundImageView;
}

QBAvatarImageView* QBContactDetailViewController::avatarImageView() {
    view();
    return m_avatarImageView;
}

QWidget* QBContactDetailViewController::avatarBorderImageView() {
    view();
    return m_avatarBorderImageView;
}

QBLabel* QBContactDetailViewController::nameLabel() {
    view();
    return m_nameLabel;
}

QBLabel* QBContactDetailViewController::emailLabel() {
    view();
    return m_emailLabel;
}

QBContactMarkImportantButton* QBContactDetailViewController::markImportantButton() {
    view();
    return m_markImportantButton;
}

QBHoverImageButton* QBContactDetailViewController::groupChatButton() {
    view();
    return m_groupChatButton;
}

QBHoverImageButton* QBContactDetailViewController::sendMsgButton() {
    view();
    return m_sendMsgButton;
}

QBHoverImageButton* QBContactDetailViewController::editRemarkButton() {
    view();
    return m_editRemarkButton;
}

QBContactDetailInfoViewController* QBContactDetailViewController::infoVC() {
    view();
    return m_infoVC;
}

// Does not load the view. The pointer is null before the first sheet and turns null again once the
// dialog is deleted.
QInputDialog* QBContactDetailViewController::remarkDialog() const {
    return m_remarkDialog;
}

// A null contact is stored as well: it switches the button actions off and leaves the widgets as
// they were.
void QBContactDetailViewController::setupWithContact(const Contact& contact) {
    view();
    m_contactModel = contact;
    if (!contact) {
        return;
    }
    const QImage placeholder = QBImage::imageResize(contact->avatarPlaceHolder(),
                                                    QSizeF(kPlaceholderSize, kPlaceholderSize));
    m_avatarImageView->setImageWithUrl(contact->headImageUrl(), placeholder);
    m_nameLabel->setText(contact->displayName());
    m_emailLabel->setText(contact->account());
    m_markImportantButton->setContact(contact);
    // Rows are measured at the table's own width.
    m_infoVC->setPreferedWidth(kInfoWidth);
    m_infoVC->setupWithContact(contact);
    // The toggle stands right after the name, so it has to move when the name's width changes.
    layoutViews();
}

void QBContactDetailViewController::sendMsg() {
    if (!m_contactModel) {
        return;
    }
    // If the environment has no conversation manager, the opener is given null in its place.
    const QBSearchEnvironment& search = m_environment.search;
    QBConversationOpener::openConversationWithContact(
        search.conversationManager ? search.conversationManager() : nullptr, m_contactModel,
        search.notificationCenter());
}

void QBContactDetailViewController::createGroup() {
    if (!m_contactModel) {
        return;
    }
    QBCreateChatRequest request;
    request.contacts = {m_contactModel};
    request.createType = QBCreateChatRequest::kNewGroup;
    request.peerId = QString();
    QBCreateChatOpener::open(request, view());
}

// Allows one visible sheet at a time. Visibility is tested as well as the pointer, because a
// closed dialog lives on until its deferred deletion runs.
void QBContactDetailViewController::editRemark() {
    if (!m_contactModel || (m_remarkDialog && m_remarkDialog->isVisible())) {
        return;
    }
    // Parented to the top-level window, which is the one the window modality below blocks.
    auto* dialog = new QInputDialog(view()->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Like a sheet: it holds this window only.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(QBLocalized(kEditRemarksKey));
    dialog->setLabelText(QBLocalized(kEditRemarksKey));
    // Starts from the present remark name, so pressing OK without typing keeps it, apart from
    // tidied white space.
    dialog->setTextValue(m_contactModel->noteDisplayName());
    dialog->setMinimumWidth(kRemarkSheetWidth);
    dialog->setOkButtonText(QBLocalized(QStringLiteral("OK")));
    dialog->setCancelButtonText(QBLocalized(QStringLiteral("Cancel")));
    // The sheet belongs to the person it was opened for, whichever contact object shows them
    // by the time it is answered (a refresh may have replaced it).
    const QString address = m_contactModel->account();
    // The signal comes only when the sheet is accepted, so cancelling saves nothing. With this
    // controller as the context object, the connection ends when the controller is destroyed.
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this, address](const QString& text) { saveRemark(address, text); });
    // Gone once answered, whichever way.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    m_remarkDialog = dialog;
    // Returns at once; the answer arrives later through the signal connected above.
    dialog->open();
    // The dialog sizes itself to its label when shown: give a name room to be typed.
    dialog->resize(qMax(dialog->width(), kRemarkSheetWidth), dialog->height());
}

void QBContactDetailViewController::saveRemark(const QString& remark) {
    if (m_contactModel) {
        saveRemark(m_contactModel->account(), remark);
    }
}

// Prefers the store's object for the address and falls back on the one shown if the store returns
// none. With neither, nothing is saved.
void QBContactDetailViewController::saveRemark(const QString& address, const QString& remark) {
    if (address.isEmpty()) {
        return;
    }
    // Compares addresses and not pointers, since the store may hand out a different object for the
    // person on the card.
    const bool shown =
        m_contactModel && QBString::qb_isSameAddress(m_contactModel->account(), address);
    Contact contact = m_environment.search.contactManager
                          ? m_environment.search.contactManager().getContactWithEmail(address)
                          : nullptr;
    if (!contact && shown) {
        contact = m_contactModel;
    }
    if (!contact) {
        return;
    }
    // Trims the ends and joins inner runs of white space: "  Team   lead " becomes "Team lead",
    // and input of blanks alone becomes the empty name that removes the remark.
    const QString name = remark.simplified();
    contact->setNoteDisplayName(name);
    // Without a manager the new name lives only in the contact object.
    if (m_environment.search.contactManager) {
        m_environment.search.contactManager().updateContactWithNoteInfo(contact);
    }
    if (!shown) {
        return;
    }
    // The object shown may be another copy of the same person.
    m_contactModel->setNoteDisplayName(name);
    setupWithContact(m_contactModel);
    // Runs last, so the listener finds the card already showing the new name.
    if (m_didChangeContactBlock) {
        m_didChangeContactBlock(m_contactModel);
    }
}
