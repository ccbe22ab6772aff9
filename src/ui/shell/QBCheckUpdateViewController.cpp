/*
 * Builds the page of the update status window and switches it between checking, up to date and
 * failed. The three state methods choose the texts and hand them to showState(), which loads the
 * page if needed, records the state, fills the widgets and places them again. The widgets are made
 * once in viewDidLoad() and positioned by hand in layoutSubviews(), which also runs when the page
 * is resized or shown. A click and the Return key both end in clickActionButton(), which runs the
 * block set from outside.
 */
#include "ui/shell/QBCheckUpdateViewController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBVersionManager.h"

namespace {

const QString kLogoImage = QStringLiteral("QuillBoxLogo");
constexpr int kTitleGap = 10;
// The title starts a little above the logo, so the two lines sit beside its upper half.
constexpr int kTitleRaise = 5;

}  // namespace

QBCheckUpdateViewController::QBCheckUpdateViewController(QObject* parent)
    : QBBaseViewController(parent) {}

void QBCheckUpdateViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    // The page takes the keyboard focus and the button takes none, so Return arrives in
    // eventFilter().
    root->setFocusPolicy(Qt::StrongFocus);
    root->installEventFilter(this);

    m_logo = new QLabel(root);
    m_logo->setObjectName(QStringLiteral("logoImageView"));
    m_logo->setPixmap(QBImageResource::pixmap(kLogoImage, QSize(kLogoSize, kLogoSize)));
    m_logo->setScaledContents(true);
    m_logo->setAccessibleName(QBLocalized(QStringLiteral("QuillBox")));

    m_titleLabel = new QBLabel(root);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFontSize(kTitleFontSize);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_subTitleLabel = new QBLabel(root);
    m_subTitleLabel->setObjectName(QStringLiteral("subTitleLabel"));
    m_subTitleLabel->setFontSize(kSubTitleFontSize);
    m_subTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_progressIndicator = new QProgressBar(root);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    // layoutSubviews() reads this maximum back as the height of the bar.
    m_progressIndicator->setMaximumHeight(8);
    m_progressIndicator->hide();

    m_actionButton = new QPushButton(root);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    QFont buttonFont = m_actionButton->font();
    buttonFont.setPointSizeF(kTitleFontSize);
    m_actionButton->setFont(buttonFont);
    m_actionButton->setAutoDefault(false);
    m_actionButton->setFocusPolicy(Qt::NoFocus);
    connect(m_actionButton, &QPushButton::clicked, this,
            &QBCheckUpdateViewController::clickActionButton);
    // Gives the widgets a first position before any resize or show event has come in.
    layoutSubviews();
}

// The page has no layout manager, so its resize and show events trigger the placing. A Return that
// pressed the button is swallowed; while checking, the key goes on to the base class like any
// other event.
bool QBCheckUpdateViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            layoutSubviews();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                returnPressesButton()) {
                // Goes through the clicked signal, so the key and the mouse take the same path to
                // the block.
                m_actionButton->click();
                return true;
            }
        }
    }
    return QBBaseViewController::eventFilter(watched, event);
}

// QRect::right() and bottom() name the last pixel inside, hence the + 1: the logo covers 20 to 79,
// so the text starts at 79 + 1 + 20 = 100. On a page 400 wide the text then gets 400 - 20 - 100 =
// 280.
void QBCheckUpdateViewController::layoutSubviews() {
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();
    const QRect logo(kMargin, (height - kLogoSize) / 2, kLogoSize, kLogoSize);
    m_logo->setGeometry(logo);
    const int textLeft = logo.right() + 1 + kMargin;
    // A page less than 120 wide would otherwise give a negative width.
    const int textWidth = std::max(0, width - kMargin - textLeft);
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(textLeft, logo.top() - kTitleRaise, textWidth, titleHeight);
    m_subTitleLabel->setGeometry(textLeft, m_titleLabel->geometry().bottom() + 1 + kTitleGap,
                                 textWidth, m_subTitleLabel->sizeHint().height());
    const int barHeight = m_progressIndicator->maximumHeight();
    m_progressIndicator->setGeometry(textLeft, (height - barHeight) / 2, textWidth, barHeight);
    // The button ends where the bar ends and grows to the left, so a long translated title does
    // not push it past the right margin.
    const int buttonWidth = std::max(kButtonMinWidth, m_actionButton->sizeHint().width());
    const int right = m_progressIndicator->geometry().right() + 1;
    m_actionButton->setGeometry(right - buttonWidth, height - kMargin - kButtonHeight, buttonWidth,
                                kButtonHeight);
}

void QBCheckUpdateViewController::showState(State state, const QString& title,
                                            const QString& subTitle, const QString& buttonTitle) {
    // Called for its side effect: the widgets used below exist only once the page is loaded.
    view();
    m_state = state;
    const bool checking = state == State::Checking;
    m_progressIndicator->setVisible(checking);
    // A busy bar: no range.
    m_progressIndicator->setRange(0, checking ? 0 : 1);
    m_titleLabel->setText(title);
    m_subTitleLabel->setText(subTitle);
    // The page holds the keys (Return presses the button): a screen reader reads it as its state.
    view()->setAccessibleName(title);
    view()->setAccessibleDescription(subTitle);
    m_actionButton->setText(buttonTitle);
    // The size hints follow the new texts, so the placing has to be redone after they are set.
    layoutSubviews();
}

void QBCheckUpdateViewController::checkingUpdate() {
    showState(State::Checking, QBLocalized(QStringLiteral("CheckingForUpdates")), QString(),
              QBLocalized(QStringLiteral("Cancel")));
}

void QBCheckUpdateViewController::alreadyLatestVersion() {
    // Gives the form "Name(1.2) detail". The three values go in with one arg() call, so a percent
    // sign inside one of them is not taken for a place to fill.
    const QString detail =
        QStringLiteral("%1(%2) %3")
            .arg(QBLocalized(QStringLiteral("QuillBox")),
                 m_versionProvider ? m_versionProvider()
                                   : QBVersionManager::sharedManager().fetchVerion(),
                 QBLocalized(QStringLiteral("AlreadyLatestVersionDetail")));
    showState(State::AlreadyLatest, QBLocalized(QStringLiteral("AlreadyLatestVersion")), detail,
              QBLocalized(QStringLiteral("Confirm")));
}

void QBCheckUpdateViewController::checkUpdateFailed() {
    showState(State::Failed, QBLocalized(QStringLiteral("CheckUpdateFailed")),
              QBLocalized(QStringLiteral("CheckUpdateFailedDetail")),
              QBLocalized(QStringLiteral("CancelUpdate")));
}

// The page closes nothing itself: what the button does is up to the block, and without one a click
// has no effect.
void QBCheckUpdateViewController::clickActionButton() {
    if (m_actionBlock) {
        m_actionBlock();
    }
}
