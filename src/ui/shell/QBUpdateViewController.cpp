/*
 * Shows the offer of a newer version: a header with logo, name and version, the scrollable release
 * notes, and a download and a cancel button. viewDidLoad makes the widgets under the root view,
 * and viewWillLayout places them by hand, with no Qt layout involved. It runs at the end of
 * loading, whenever the event filter sees the root resized or shown, and after setVersionModel has
 * put in new texts. The buttons end in confirm and cancel, which act only through the stored
 * blocks, so closing the panel is up to whoever set them.
 */
#include "ui/shell/QBUpdateViewController.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "ui/kit/QBClearBackgroundScroller.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"

namespace {

const QString kBackgroundImage = QStringLiteral("UpdateBackground");
const QString kLogoImage = QStringLiteral("QuillBoxLogo");
const QColor kNotesColor(0x22, 0x22, 0x22);
const QColor kAppNameColor(0x22, 0x22, 0x22);
const QColor kGrey(0x80, 0x80, 0x80);
// The focus ring on the blue download button: the blue of the input's Send button, darker.
const QColor kConfirmRingColor(0x1F, 0x4F, 0x8F);

// The ring colour in the "#rrggbb" form that style sheets take.
QString ringColor() {
    return QColor::fromRgb(QBKeyboardReach::kRingColor).name();
}

// Bold notes with extra space between lines, as shown and as measured.
void styleNotes(QTextDocument* document) {
    // Formats only the text present at the time of the call, so it has to run after the notes are
    // set, not before.
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat character;
    QFont font = character.font();
    font.setPointSizeF(QBUpdateViewController::kNotesFontSize);
    font.setBold(true);
    character.setFont(font);
    character.setForeground(kNotesColor);
    cursor.mergeCharFormat(character);
    QTextBlockFormat block;
    // LineDistanceHeight adds the given distance to each line's natural height instead of
    // replacing it, so tall glyphs are not cut.
    block.setLineHeight(QBUpdateViewController::kNotesLineSpacing,
                        QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
}

}  // namespace

QBUpdateViewController::QBUpdateViewController(QObject* parent) : QBBaseViewController(parent) {}

void QBUpdateViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    // The fitting size is read once, here; later size changes reach the layout through the root's
    // resize events.
    const QSize size(static_cast<int>(std::round(m_fittingSize.width())),
                     static_cast<int>(std::round(m_fittingSize.height())));
    root->resize(size);
    // viewWillLayout uses the child widgets without null checks, so nothing may resize or show the
    // root between this line and the end of the method.
    root->installEventFilter(this);

    // Made first, because siblings created later are drawn above it.
    m_backgroundImageView = new QLabel(root);
    m_backgroundImageView->setObjectName(QStringLiteral("backgroundImageView"));
    m_backgroundImageView->setScaledContents(true);
    m_backgroundImageView->setPixmap(QBImageResource::pixmap(kBackgroundImage, size));

    m_logoImageView = new QLabel(root);
    m_logoImageView->setObjectName(QStringLiteral("logoImageView"));
    m_logoImageView->setScaledContents(true);
    m_logoImageView->setPixmap(QBImageResource::pixmap(kLogoImage, QSize(kLogoSize, kLogoSize)));
    m_logoImageView->setAccessibleName(QBLocalized(QStringLiteral("QuillBox")));

    m_appNameLabel = new QBLabel(root);
    m_appNameLabel->setObjectName(QStringLiteral("appNameLabel"));
    m_appNameLabel->setFontSize(kAppNameFontSize);
    QFont light = m_appNameLabel->font();
    light.setWeight(QFont::Light);
    m_appNameLabel->setFont(light);
    m_appNameLabel->setTextColor(kAppNameColor);
    m_appNameLabel->setAlignment(Qt::AlignCenter);
    m_appNameLabel->setText(
        QBLocalized(QStringLiteral("AppForPlatform")).arg(QBLocalized(QStringLiteral("QuillBox"))));

    // Stays empty until setVersionModel names a version.
    m_versionLabel = new QBLabel(root);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setFontSize(kVersionFontSize);
    m_versionLabel->setTextColor(kGrey);
    m_versionLabel->setAlignment(Qt::AlignCenter);

    m_scrollView = new QScrollArea(root);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setVerticalScrollBar(new QBClearBackgroundScroller(Qt::Vertical));
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area must not resize the notes itself: viewWillLayout gives them their width and height.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    // Reached by Tab only when there are notes to read (setVersionModel); a ring shows it.
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    // The unfocused border is transparent but as wide as the ring, so gaining focus does not shift
    // or rewrap the notes. The layout subtracts this border on both sides.
    m_scrollView->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: %1px solid transparent;"
                       " border-radius: %1px; }"
                       "QScrollArea:focus { border-color: %2; }")
            .arg(QBKeyboardReach::kRingWidth)
            .arg(ringColor()));

    // Made without a parent; setWidget below hands ownership to the scroll area.
    m_contentTextView = new QBTextView();
    m_contentTextView->setObjectName(QStringLiteral("contentTextView"));
    m_contentTextView->setTextInteractionFlags(Qt::NoTextInteraction);
    m_contentTextView->setReadOnly(true);
    m_contentTextView->setAccessibleName(QBLocalized(QStringLiteral("PM_Update_Notes")));
    // The notes scroll with the keys where the area has them: it is read as the notes.
    m_contentTextView->setFocusPolicy(Qt::NoFocus);
    m_scrollView->setAccessibleName(m_contentTextView->accessibleName());
    m_scrollView->setWidget(m_contentTextView);

    m_confirmButton = new QPushButton(QBLocalized(QStringLiteral("DownloadNow")), root);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setCursor(Qt::PointingHandCursor);
    // Unfocused, the border has the button's own colour, so the ring replaces it without changing
    // the button's size.
    m_confirmButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: %1; border: %3px solid %1;"
                       " border-radius: 5px; font-size: %2pt; }"
                       "QPushButton:focus { border-color: %4; }")
            .arg(kConfirmColor)
            .arg(kConfirmFontSize)
            .arg(QBKeyboardReach::kRingWidth)
            .arg(kConfirmRingColor.name()));
    // Return presses it wherever the keys are but on Cancel.
    m_confirmButton->setDefault(true);
    connect(m_confirmButton, &QPushButton::clicked, this, &QBUpdateViewController::confirm);

    m_cancelButton = new QPushButton(QBLocalized(QStringLiteral("Cancel")), root);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; font-size: %2pt;"
                       " border: %3px solid transparent; border-radius: 5px; padding: 1px 8px; }"
                       "QPushButton:focus { border-color: %4; }")
            .arg(kGrey.name())
            .arg(kCancelFontSize)
            .arg(QBKeyboardReach::kRingWidth)
            .arg(ringColor()));
    connect(m_cancelButton, &QPushButton::clicked, this, &QBUpdateViewController::cancel);
    viewWillLayout();
}

bool QBUpdateViewController::eventFilter(QObject* watched, QEvent* event) {
    // A show is handled too, since it can come without a change of size.
    if (watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        viewWillLayout();
    }
    return QBBaseViewController::eventFilter(watched, event);
}

// Works from both ends: the header is stacked down from the top, the buttons up from the bottom,
// and the notes get what is left between them.
void QBUpdateViewController::viewWillLayout() {
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();
    m_backgroundImageView->setGeometry(0, 0, width, height);
    m_logoImageView->setGeometry((width - kLogoSize) / 2, kLogoTop, kLogoSize, kLogoSize);
    const int nameHeight = m_appNameLabel->sizeHint().height();
    // QRect's bottom() is the last row inside, hence the + 1: a logo with top 10 and height 20 has
    // bottom 29, and the next free row is 30.
    m_appNameLabel->setGeometry(0, m_logoImageView->geometry().bottom() + 1 + kAppNameGap, width,
                                nameHeight);
    m_versionLabel->setGeometry(0, m_appNameLabel->geometry().bottom() + 1, width,
                                m_versionLabel->sizeHint().height());

    const int cancelHeight = m_cancelButton->sizeHint().height();
    const int cancelWidth = m_cancelButton->sizeHint().width();
    // Placed even while hidden for a forced update, so the download button above it keeps its
    // position.
    m_cancelButton->setGeometry((width - cancelWidth) / 2, height - kButtonGap - cancelHeight,
                                cancelWidth, cancelHeight);
    const int notesWidth = static_cast<int>(std::round(width * kNotesWidthShare));
    const int notesLeft = (width - notesWidth) / 2;
    m_confirmButton->setGeometry(notesLeft,
                                 m_cancelButton->geometry().top() - kButtonGap - kConfirmHeight,
                                 notesWidth, kConfirmHeight);
    const int notesTop = m_versionLabel->geometry().bottom() + 1 + kNotesGap;
    const int notesBottom = m_confirmButton->geometry().top() - kNotesBottomGap;
    // In a root too short for everything the difference goes negative; the notes then get height
    // 0.
    m_scrollView->setGeometry(notesLeft, notesTop, notesWidth, std::max(0, notesBottom - notesTop));

    // Must follow setGeometry above, because the answer depends on the area's new width and
    // height.
    const bool scroller = showsScroller();
    m_scrollView->setVerticalScrollBarPolicy(scroller ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
    // Room left for text inside the ring and beside the bar: with notes 300 wide, a ring of 2 and
    // a bar of 10, it is 300 - 4 - 10 = 286.
    const int textWidth = notesWidth - 2 * QBKeyboardReach::kRingWidth -
                          (scroller ? m_scrollView->verticalScrollBar()->sizeHint().width() : 0);
    m_contentTextView->document()->setTextWidth(textWidth);
    const int textHeight = static_cast<int>(
        std::ceil(m_contentTextView->document()->documentLayout()->documentSize().height()));
    // At least as tall as the area, so short notes still fill it.
    m_contentTextView->resize(textWidth, std::max(textHeight, m_scrollView->height()));
}

// Height of the notes when wrapped at the width without a scroll bar, or 0 before the view is
// loaded. Leaving the bar out keeps the result independent of whether one is showing, so
// showsScroller cannot flip back and forth between layouts.
int QBUpdateViewController::contentHeight() const {
    if (!m_scrollView) {
        return 0;
    }
    // Measured on a copy, which the caller owns, so the changed margin and width do not disturb
    // the shown document.
    std::unique_ptr<QTextDocument> measured(m_contentTextView->document()->clone());
    measured->setDocumentMargin(0);
    measured->setTextWidth(m_scrollView->width() - 2 * QBKeyboardReach::kRingWidth);
    return static_cast<int>(std::ceil(measured->documentLayout()->documentSize().height()));
}

// Notes exactly as tall as the area get no bar.
bool QBUpdateViewController::showsScroller() const {
    return m_scrollView && contentHeight() > m_scrollView->height();
}

void QBUpdateViewController::setVersionModel(const QBVersionModel& model) {
    // Asked for first because the widgets filled below are made in viewDidLoad.
    view();
    m_versionModel = model;
    // Release notes come from the server: plain text, never markup.
    m_contentTextView->setPlainText(model.updateInfo());
    styleNotes(m_contentTextView->document());
    // The offer says that a newer version exists and which one.
    m_versionLabel->setText(
        model.version().isEmpty() ? QString() : QBLocalized(kNewVersionKey).arg(model.version()));
    // A forced update offers no way to decline. The flag is set on every call, so a later optional
    // version brings the button back.
    m_cancelButton->setHidden(model.forcedUpdate());
    // Empty notes are nothing to stop on.
    m_scrollView->setFocusPolicy(QBString::isBlank(model.updateInfo()) ? Qt::NoFocus
                                                                        : Qt::StrongFocus);
    // New texts cause no resize of the root, yet they change the text height and the need for a
    // scroll bar.
    viewWillLayout();
}

// Hands the model to the confirm block, then dismisses the panel unless the update is forced, in
// which case it stays up. The block must not delete this controller, whose model is read again
// afterwards.
void QBUpdateViewController::confirm() {
    if (m_confirmBlock) {
        m_confirmBlock(m_versionModel);
    }
    if (!m_versionModel.forcedUpdate()) {
        cancel();
    }
}

// Shared by the cancel button and confirm; without a dismiss block it does nothing.
void QBUpdateViewController::cancel() {
    if (m_dismissBlock) {
        m_dismissBlock();
    }
}
