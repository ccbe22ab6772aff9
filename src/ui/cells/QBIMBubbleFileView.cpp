/*
 * Draws the file card and keeps it in step with its model. Binding a model in setupFileModel fills
 * the labels, and queued connections then bring later changes of state, progress and speed to the
 * card's thread, where a binding number rejects those meant for an earlier binding. setupState
 * takes a row from the upload or the download table and turns it into text, colour and visible
 * buttons; layoutParts and updateCardAccess must follow, as they work from those. Clicks run the
 * stored callbacks and leave the card's state alone until the model reports a change.
 */
#include "ui/cells/QBIMBubbleFileView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "foundation/QBFileManager.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMFileModel.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// One row of a side's state table: what the card shows while the transfer is in that state.
struct StateRow {
    // A localization key rather than the text itself; an empty one clears the state label.
    const char* textKey;
    // Without a value, setupState leaves the label in the colour of the state before.
    std::optional<QRgb> colour;
    // Non-null: Open and Folder show, Open with this title.
    const char* openTitleKey;
    bool sideButtonShown;  // upload again, or download
    bool movingShown;      // cancel, progress bar and speed
};

constexpr QRgb kGrey = QBIMBubbleFileView::kGreyColor;
constexpr QRgb kRed = QBIMBubbleFileView::kRedColor;
constexpr QRgb kGreen = QBIMBubbleFileView::kGreenColor;

// Indexed by transfer state 0..4; any other state shows kUnknownState.
constexpr std::array<StateRow, 5> kUploadStates{{
    // One's own file sent from elsewhere: it can be fetched to this computer by "Download".
    {"SentSuccessfully", kGreen, "Download", false, false},
    {"Sending", kGrey, nullptr, false, true},
    {"SentSuccessfully", kGreen, "Open", false, false},
    {"SendPause", kGrey, nullptr, true, false},
    {"FailedToSend", kRed, nullptr, true, false},
}};
// Rows 1 to 4 mean the same as in the upload table: moving, done, paused, failed. Row 0 differs:
// here the file has yet to be fetched, so the download button shows instead of Open and Folder.
constexpr std::array<StateRow, 5> kDownloadStates{{
    {"NotReceived", kGrey, nullptr, true, false},
    {"Receiving", kGrey, nullptr, false, true},
    {"ReceivedSuccessfully", kGreen, "Open", false, false},
    {"ReceivePause", kGrey, nullptr, true, false},
    {"ReceptionFailed", kRed, nullptr, true, false},
}};
// For a state of 5 or more: no text, the colour left as it was, and the upload or download button
// still offered.
constexpr StateRow kUnknownState{"", std::nullopt, nullptr, true, false};

// Text buttons in the link colour, without a frame, sized to their title.
const QString kTextButtonStyle = QStringLiteral(
    "QPushButton { border: none; background: transparent; padding: 0px; color: #%1; }"
    " QPushButton:pressed { color: #%1; }");
// A thin bar in the link colour on a light track.
const QString kProgressStyle = QStringLiteral(
    "QProgressBar { border: none; border-radius: 2px; background: #E3E8EF; }"
    " QProgressBar::chunk { border-radius: 2px; background: #%1; }");
// Added on all four sides when layoutParts sizes a text button, since the style sheet sets the
// padding to 0.
constexpr int kTextButtonPadding = 2;

// Six hex digits for the style sheets, which write the # themselves. The mask drops the alpha byte
// and the zero fill keeps low values at full length: 0x4284D9 gives "4284d9", 0x0000FF gives
// "0000ff".
QString hexColour(QRgb colour) {
    return QStringLiteral("%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The copy has the source's size in device pixels and its pixel ratio, so the painter works in
// logical units: a 112 pixel icon at ratio 2 is clipped as a 56 by 56 square. The transparent fill
// matters because a new pixmap starts with undefined content and the corners outside the clip are
// not painted.
QPixmap roundedPixmap(const QPixmap& source, qreal radius) {
    if (source.isNull()) {
        return source;
    }
    QPixmap rounded(source.size());
    rounded.setDevicePixelRatio(source.devicePixelRatio());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, source);
    return rounded;
}

}  // namespace

QBIMBubbleFileView::QBIMBubbleFileView(QWidget* parent) : QAbstractButton(parent) {
    QBIMBubbleFileView_commonInit();
}

// The parts are children of the card, so Qt deletes them; only the connections to the model are
// dropped by hand.
QBIMBubbleFileView::~QBIMBubbleFileView() {
    dropObservations();
}

// Runs once, from the constructor. Every part has to exist before the closing layoutParts and
// updateCardAccess, which use the pointers unchecked.
void QBIMBubbleFileView::QBIMBubbleFileView_commonInit() {
    setFocusPolicy(Qt::NoFocus);
    // A widget that has not been shown gets its resize event only when it first shows, so
    // layoutParts does not run here while the parts are still null. That is also why it is called
    // by hand at the end.
    resize(kWidth, kHeight);
    connect(this, &QAbstractButton::clicked, this, &QBIMBubbleFileView::clickCard);

    m_fileTypeImageView = new QLabel(this);
    // setupFileModel makes the icon at the size the label has in a card of the standard height, so
    // it is centred and never stretched.
    m_fileTypeImageView->setScaledContents(false);
    m_fileTypeImageView->setAlignment(Qt::AlignCenter);

    // Cancel, upload and download share one place: at most one shows.
    m_cancelButton = makeImageButton(QStringLiteral("IMFileCancel"), QStringLiteral("Cancel"),
                                     &QBIMBubbleFileView::clickCancelButton);
    // Uploading again sends the message again.
    m_uploadButton = makeImageButton(QStringLiteral("IMFileUpload"), QStringLiteral("Retry"),
                                     &QBIMBubbleFileView::clickUploadButton);
    m_downloadButton = makeImageButton(QStringLiteral("IMFileDownload"), QStringLiteral("Download"),
                                       &QBIMBubbleFileView::clickDownloadButton);

    // The colour constants have no alpha byte; QColor::fromRgb ignores alpha and makes them
    // opaque.
    const QColor grey = QColor::fromRgb(kGreyColor);
    m_fileNameLabel = new QBLabel(this);
    m_fileNameLabel->setFontSize(kNameFontSize);
    m_fileNameLabel->setTextColor(QColor::fromRgb(kNameColor));
    // The ending says what kind of file it is: keep it when the name is cut.
    m_fileNameLabel->setElideMode(Qt::ElideMiddle);

    m_progressIndicator = new QProgressBar(this);
    // Whole percents: the model's progress is a fraction, multiplied by 100 wherever the value is
    // set.
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setStyleSheet(kProgressStyle.arg(hexColour(kLinkColor)));
    m_progressIndicator->hide();

    m_fileSizeLabel = new QBLabel(this);
    m_fileSizeLabel->setFontSize(kDetailFontSize);
    m_fileSizeLabel->setTextColor(grey);
    m_fileStateLabel = new QBLabel(this);
    m_fileStateLabel->setFontSize(kDetailFontSize);
    m_fileStateLabel->setTextColor(grey);
    m_speedLabel = new QBLabel(this);
    m_speedLabel->setFontSize(kDetailFontSize);
    m_speedLabel->setTextColor(grey);
    m_speedLabel->hide();

    m_openFileButton = makeTextButton(QBLocalized(QStringLiteral("Open")));
    connect(m_openFileButton, &QAbstractButton::clicked, this, &QBIMBubbleFileView::clickOpenFile);
    m_openFolderButton = makeTextButton(QBLocalized(QStringLiteral("Folder")));
    connect(m_openFolderButton, &QAbstractButton::clicked, this,
            &QBIMBubbleFileView::clickOpenFolder);
    m_openFileButton->hide();
    m_openFolderButton->hide();

    layoutParts();
    updateCardAccess();
}

// The highlighted picture is looked up under the image name plus "_HL", so a new button needs both
// images. The button starts hidden, and setupState decides when it shows.
QBHighlightButton* QBIMBubbleFileView::makeImageButton(const QString& imageName,
                                                       const QString& accessibleKey,
                                                       void (QBIMBubbleFileView::*action)()) {
    auto* button = new QBHighlightButton(this);
    const QSize side(kImageButtonSide, kImageButtonSide);
    button->setNormalImage(QBImageResource::pixmap(imageName, side));
    button->setHighlightedImage(QBImageResource::pixmap(imageName + QStringLiteral("_HL"), side));
    button->setAccessibleName(QBLocalized(accessibleKey));
    // Child widgets inherit their parent's cursor, and the card has a pointing hand while it can
    // be opened; the arrow keeps that hand off this button.
    button->setCursor(Qt::ArrowCursor);
    button->hide();
    connect(button, &QAbstractButton::clicked, this, action);
    // The highlighted image while the pointer is over it or it is held down.
    QBViewExtension::setMouseEntered(button, [button] { button->setHighlightedStatus(true); });
    QBViewExtension::setMouseExited(button, [button] { button->setHighlightedStatus(false); });
    connect(button, &QAbstractButton::pressed, button,
            [button] { button->setHighlightedStatus(true); });
    // After a press the pointer may have left the button, so its place decides whether the
    // highlight stays.
    connect(button, &QAbstractButton::released, button,
            [button] { button->setHighlightedStatus(QBViewExtension::mouseInView(button)); });
    return button;
}

QBHandCursorButton* QBIMBubbleFileView::makeTextButton(const QString& title) {
    auto* button = new QBHandCursorButton(this);
    button->setFont(QBLabel::systemFont(kDetailFontSize));
    button->setStyleSheet(kTextButtonStyle.arg(hexColour(kLinkColor)));
    setTextButtonTitle(button, title);
    return button;
}

// Keeps the accessible name equal to the title, which changes between "Open" and "Download". The
// button's width is not touched, so layoutParts has to run afterwards.
void QBIMBubbleFileView::setTextButtonTitle(QBHandCursorButton* button, const QString& title) {
    button->setText(title);
    button->setAccessibleName(title);
}

// Takes the largest unit that is not above the size: 1536 gives "1.5K" and 1023 stays "1023B". The
// unit is chosen before rounding, so 1048575, one byte short of a megabyte, reads "1024.0K".
QString QBIMBubbleFileView::convertTextWithFileSize(quint64 size) {
    struct Unit {
        quint64 divisor;
        char name;
    };
    constexpr std::array<Unit, 4> kUnits{{
        {quint64(1) << 30, 'G'},
        {quint64(1) << 20, 'M'},
        {quint64(1) << 10, 'K'},
        {1, 'B'},
    }};
    for (const Unit& unit : kUnits) {
        if (unit.divisor <= size) {
            // Bytes are whole: no tenths to show.
            const QString amount =
                unit.divisor == 1
                    ? QString::number(size)
                    : QString::number(static_cast<double>(size) / static_cast<double>(unit.divisor),
                                      'f', 1);
            return amount + QLatin1Char(unit.name);
        }
    }
    // Reached for 0 alone, because the last divisor is 1.
    return QString();
}

// Disconnecting stops new notifications, but calls already queued to the card are still delivered;
// the binding number in setupFileModel deals with those.
void QBIMBubbleFileView::dropObservations() {
    for (const QMetaObject::Connection& connection : std::as_const(m_observations)) {
        QObject::disconnect(connection);
    }
    m_observations.clear();
}

void QBIMBubbleFileView::setupFileModel(QBIMFileModel* model) {
    dropObservations();
    // Raised before the null check, so unbinding also makes queued changes stale.
    ++m_binding;
    m_fileModel = model;
    if (model == nullptr) {
        // Forgetting the name makes the next binding load its icon, even for the same file type.
        m_fileTypeImageName.clear();
        m_fileTypeImageView->clear();
        setToolTip(QString());
        m_fileNameLabel->setText(QString());
        m_fileSizeLabel->setText(QString());
        m_speedLabel->setText(QString());
        setupState(QBIMFileTransferState::Idle, false);
        // Has to come after setupState, whose row may show this button; without a file there is
        // nothing to fetch.
        m_downloadButton->hide();
        return;
    }

    // A peer chose the name: shown as plain text, without characters that disguise it.
    const QString name = QBFileManager::visibleFileName(model->name());
    QBPlainText::setToolTip(this, name);
    // Chosen from the cleaned name, so the icon agrees with the ending the user reads.
    const QString iconName =
        QBFileManager::sharedManager().fetchFilePlaceHolderImageWithFileName(name);
    // Rebinding a card to a file of the same type keeps the icon it has.
    if (iconName != m_fileTypeImageName || m_fileTypeImageView->pixmap().isNull()) {
        m_fileTypeImageName = iconName;
        const int iconSide = kHeight - 2 * kIconInset;
        m_fileTypeImageView->setPixmap(roundedPixmap(
            QBImageResource::pixmap(iconName, QSize(iconSide, iconSide)), kIconCornerRadius));
    }

    m_fileNameLabel->setText(name);
    m_fileSizeLabel->setText(convertTextWithFileSize(model->size()));
    // A card reused from another file starts from this file's own progress and speed.
    m_speedLabel->setText(model->speed());
    // Clamped and rounded to a percent: 0.456 gives 46, and 1.2 gives 100.
    m_progressIndicator->setValue(
        static_cast<int>(std::lround(std::clamp(model->progress(), 0.0, 1.0) * 100)));
    // One's own file counts as sent even when it was sent from another computer.
    setupState(model->transferState(), model->isUpload() || model->isSender());
    // After setupState, which shows the bar for any moving state; a finished amount hides it
    // again.
    if (model->progress() >= 1) {
        m_progressIndicator->hide();
    }

    const quint64 binding = m_binding;
    QPointer<QBIMFileModel> observed(model);
    // Only for the file still bound: a change of the previous one may already be queued.
    const auto bound = [this, binding, observed] {
        // The number is needed besides the pointer: when the same model is bound again, the
        // pointers match but a change queued for the first binding is still out of date. The
        // QPointer turns null if the model is deleted before the call arrives.
        return observed && binding == m_binding && m_fileModel == observed;
    };
    // The transfer changes the model on its own thread; the card changes on the main thread.
    m_observations << connect(
        model, &QBIMFileModel::transferStateChanged, this,
        [this, bound, observed] {
            // The signals carry no value into these handlers. Each reads the model when it runs,
            // so several queued changes all show the latest value.
            if (bound()) {
                // The direction of this transfer alone: one's own file downloaded here receives.
                setupState(observed->transferState(), observed->isUpload());
            }
        },
        Qt::QueuedConnection);
    m_observations << connect(
        model, &QBIMFileModel::progressChanged, this,
        [this, bound, observed] {
            if (bound()) {
                showProgress(observed->progress());
            }
        },
        Qt::QueuedConnection);
    m_observations << connect(
        model, &QBIMFileModel::speedChanged, this,
        [this, bound, observed] {
            if (bound()) {
                // The label's width follows its text, so a new speed needs a new layout; the
                // progress bar's place does not depend on its value.
                m_speedLabel->setText(observed->speed());
                layoutParts();
            }
        },
        Qt::QueuedConnection);
}

// Only negative values need limiting before the percent is set, as 1 and above have already
// returned.
void QBIMBubbleFileView::showProgress(double progress) {
    if (progress >= 1) {
        m_progressIndicator->hide();
        return;
    }
    // isHidden tells whether the bar itself was hidden, whatever its parents do; isVisible would
    // also be false while the whole card is off screen.
    if (m_progressIndicator->isHidden()) {
        m_progressIndicator->show();
    }
    m_progressIndicator->setValue(static_cast<int>(std::lround(std::max(progress, 0.0) * 100)));
}

// Sets every state-dependent part each time, so a reused card keeps no button from its last file.
// Being public, it can also be called without a model.
void QBIMBubbleFileView::setupState(quint64 state, bool isUpload) {
    const auto& table = isUpload ? kUploadStates : kDownloadStates;
    // The bounds check comes before the indexing, so an unexpected state number falls back to
    // kUnknownState.
    const StateRow& row = state < table.size() ? table[state] : kUnknownState;

    m_fileStateLabel->setText(
        row.textKey[0] == '\0' ? QString() : QBLocalized(QString::fromLatin1(row.textKey)));
    if (row.colour) {
        m_fileStateLabel->setTextColor(QColor::fromRgb(*row.colour));
    }

    const bool openShown = row.openTitleKey != nullptr;
    if (openShown) {
        // The title is left alone when the button is about to hide, since nobody sees it then.
        setTextButtonTitle(m_openFileButton, QBLocalized(QString::fromLatin1(row.openTitleKey)));
    }
    m_openFileButton->setVisible(openShown);
    m_openFolderButton->setVisible(openShown);

    // Only the button of the current direction may show; the other is hidden outright, as the card
    // may have changed direction since the last state.
    QBHighlightButton* sideButton = isUpload ? m_uploadButton : m_downloadButton;
    QBHighlightButton* otherButton = isUpload ? m_downloadButton : m_uploadButton;
    otherButton->hide();
    // The permission concerns uploading alone, so the download button follows its row regardless.
    sideButton->setVisible(row.sideButtonShown &&
                           (sideButton != m_uploadButton || m_uploadButtonAllowed));
    m_cancelButton->setVisible(row.movingShown);
    m_progressIndicator->setVisible(row.movingShown);
    m_speedLabel->setVisible(row.movingShown);

    // Last, because the layout measures the new text and title, and the cursor depends on whether
    // Open now shows.
    layoutParts();
    updateCardAccess();
}

// Refusing takes effect at once. Allowing cannot, because the card keeps no copy of its state from
// which to decide whether the button belongs there.
void QBIMBubbleFileView::setUploadButtonAllowed(bool allowed) {
    m_uploadButtonAllowed = allowed;
    if (!allowed) {
        m_uploadButton->hide();
    }
}

// Needs a fresh call whenever the name, size, state text or Open's visibility changes; setupState
// makes it, which is why setupFileModel sets the labels first.
void QBIMBubbleFileView::updateCardAccess() {
    // The whole card opens the file while Open shows.
    if (m_openFileButton->isHidden()) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    QStringList parts;
    // Empty texts are left out so the joined name has no stray commas. Speed is not included, so
    // its frequent changes need no update here.
    for (const QBLabel* label : {m_fileNameLabel, m_fileSizeLabel, m_fileStateLabel}) {
        if (!label->shownText().isEmpty()) {
            parts << label->shownText();
        }
    }
    setAccessibleName(parts.isEmpty() ? QBLocalized(QStringLiteral("File"))
                                      : parts.join(QStringLiteral(", ")));
}

// Places everything from the current size. At 310 by 70 the icon is 56 wide, the image buttons
// start at x 275 and y 20, and the name runs from x 71 for 199.
void QBIMBubbleFileView::layoutParts() {
    const int iconSide = height() - 2 * kIconInset;
    m_fileTypeImageView->setGeometry(kIconInset, kIconInset, iconSide, iconSide);

    const QRect imageButton(width() - kImageButtonRightInset - kImageButtonSide,
                            (height() - kImageButtonSide) / 2, kImageButtonSide, kImageButtonSide);
    for (QBHighlightButton* button : {m_cancelButton, m_uploadButton, m_downloadButton}) {
        button->setGeometry(imageButton);
    }

    const int textLeft = kIconInset + iconSide + kNameGap;
    const int textWidth = std::max(0, imageButton.left() - kSpacing - textLeft);
    const int nameHeight = m_fileNameLabel->sizeHint().height();
    m_fileNameLabel->setGeometry(textLeft, kIconInset + 2, textWidth, nameHeight);
    m_progressIndicator->setGeometry(textLeft, m_fileNameLabel->geometry().bottom() + 1 + 2,
                                     textWidth, kProgressHeight);

    // Size, state and speed on one line, their bottoms 2 points above the icon's.
    const int detailsBottom = kIconInset + iconSide - 2;
    // A long state text stops short of the image buttons' place.
    const int detailsRight = imageButton.left() - kSpacing;
    // Each label starts where the last one ended. With a size text 40 wide, the state starts at 71
    // + 40 + 5 = 116 and may take up to 270 - 116 = 154. If it takes all of that, the speed would
    // start at 275, past the limit, and gets width 0.
    int left = textLeft;
    for (QBLabel* label : {m_fileSizeLabel, m_fileStateLabel, m_speedLabel}) {
        const QSize hint = label->sizeHint();
        const int shownWidth = label->shownText().isEmpty() ? 0 : hint.width();
        const int labelWidth = std::clamp(shownWidth, 0, std::max(0, detailsRight - left));
        label->setGeometry(left, detailsBottom - hint.height(), labelWidth, hint.height());
        // An empty text takes no room: the next one starts where it would have.
        if (shownWidth > 0) {
            left += labelWidth + kSpacing;
        }
    }

    // Folder at the right edge of the image buttons, Open left of it; both centred on the
    // state line.
    const QRect stateLine = m_fileStateLabel->geometry();
    // Takes the right edge and grows leftwards, so a longer title such as "Download" moves only
    // the left side.
    const auto placeTextButton = [&](QBHandCursorButton* button, int right) {
        const QFontMetrics metrics(button->font());
        const int buttonWidth = metrics.horizontalAdvance(button->text()) + 2 * kTextButtonPadding;
        const int buttonHeight = metrics.height() + 2 * kTextButtonPadding;
        // The half makes up for QRect::center rounding down: a line at y 46 that is 15 high has
        // centre 53, really 53.5, so a button 19 high gets its top at 44.
        const int top =
            static_cast<int>(std::lround(stateLine.center().y() + 0.5 - buttonHeight / 2.0));
        button->setGeometry(right - buttonWidth, top, buttonWidth, buttonHeight);
    };
    // Folder goes first, since Open is placed from its left edge. QRect::right is one less than
    // the true edge, hence the 1.
    placeTextButton(m_openFolderButton, imageButton.right() + 1);
    placeTextButton(m_openFileButton, m_openFolderButton->geometry().left() - kSpacing);
}

void QBIMBubbleFileView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutParts();
}

void QBIMBubbleFileView::paintEvent(QPaintEvent* /*event*/) {
    // White whether pressed or not.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

// No copy action is handed over, unlike in QBIMBubbleImageView, which passes one for its picture.
QBIMBubbleMenu::Items QBIMBubbleFileView::menuItems() const {
    return messageMenuItems(this, {});
}

void QBIMBubbleFileView::contextMenuEvent(QContextMenuEvent* event) {
    QBIMBubbleMenu::popup(this, menuItems(), event->globalPos());
    // Accepting keeps the request from travelling up to the bubble container, which would hand it
    // back to its content view.
    event->accept();
}

// Does nothing while Open is hidden, so clicking a file that is still moving, paused or failed has
// no effect.
void QBIMBubbleFileView::clickCard() {
    if (!m_openFileButton->isHidden()) {
        run(m_openFileBlock);
    }
}

// Also runs when the button is titled "Download", the one's-own-file row; the open block is called
// then, not the download block.
void QBIMBubbleFileView::clickOpenFile() {
    run(m_openFileBlock);
}

void QBIMBubbleFileView::clickOpenFolder() {
    run(m_openFolderBlock);
}

// Like the other click methods, this relies on run() to skip a block that was not set.
void QBIMBubbleFileView::clickCancelButton() {
    run(m_cancelBlock);
}

void QBIMBubbleFileView::clickUploadButton() {
    run(m_uploadBlock);
}

void QBIMBubbleFileView::clickDownloadButton() {
    run(m_downloadBlock);
}
