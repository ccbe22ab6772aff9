/*
 * Runs the sign-in page: it builds the controls, fills them from the stored settings and the last
 * account, checks what was typed and passes it to the login block, then takes the outcome through
 * loginSuccess or loginFailWithError. The masked password field is the one clickLogin reads, so
 * edits in the plain field are copied into it. What the switches and a successful sign-in write to
 * the defaults is what viewDidLoad reads when a page is next loaded. The typed password waits in
 * m_loginPassword from clickLogin until the outcome is known and is cleared either way. After a
 * success the current account has to be set before its address is stored or its password is
 * deleted.
 */
#include "ui/shell/QBLoginViewController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "accounts/QBAccountManager.h"
#include "accounts/QBUserManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "foundation/QBUserDefaults.h"
#include "model/accounts/QBAccount.h"
#include "storage/QBAccountTable.h"
#include "storage/QBCredentialStore.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBMouseDownView.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBLoginErrorView.h"
#include "ui/shell/QBLoginHistoryViewController.h"
#include "ui/shell/QBLoginTextBackgroundView.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

// The coordinates in chevronIcon and eyeIcon are written for a 16-point square and do not scale,
// so a new size here needs new points there.
constexpr int kIconSize = 16;
const QColor kIconColor(0x8A, 0x94, 0xA3);
const QColor kIconHighlightColor(0x3E, 0x82, 0xDC);

// Makes a transparent square measured in points: size 16 at ratio 2 gives 32 by 32 pixels, while
// painters on it still work in coordinates from 0 to 16. The fill is needed because a new pixmap
// starts with undefined contents.
QPixmap blankIcon(int size, qreal ratio) {
    QPixmap image(QSize(size, size) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The history button's chevron: down while closed, up while the list is open.
QPixmap chevronIcon(bool up, const QColor& color, qreal ratio) {
    QPixmap image = blankIcon(kIconSize, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The y axis grows downwards, so the closed chevron runs 5.5, 10.5, 5.5 and has its tip at the
    // bottom; the open one swaps the two values.
    const qreal top = up ? 10.5 : 5.5;
    const qreal bottom = up ? 5.5 : 10.5;
    const QPointF points[] = {{3.5, top}, {8, bottom}, {12.5, top}};
    painter.drawPolyline(points, 3);
    return image;
}

// The show-password button's eye, struck through while the password is hidden.
QPixmap eyeIcon(bool open, const QColor& color, qreal ratio) {
    QPixmap image = blankIcon(kIconSize, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.4));
    QPainterPath eye;
    // Two curves share the corners (1.5, 8) and (14.5, 8). Their control points pull without being
    // reached: the upper lid peaks at y = 4.75, halfway between 8 and 1.5, and the lower one at
    // 11.25.
    eye.moveTo(1.5, 8);
    eye.quadTo(8, 1.5, 14.5, 8);
    eye.quadTo(8, 14.5, 1.5, 8);
    painter.drawPath(eye);
    // The brush is set after the outline is drawn; set earlier, it would fill the whole eye and
    // hide the pupil.
    painter.setBrush(color);
    painter.drawEllipse(QPointF(8, 8), 2, 2);
    if (!open) {
        painter.drawLine(QPointF(3, 13), QPointF(13, 3));
    }
    return image;
}

// Draws a speech bubble on a rounded square, in fractions of the size, apart from the bubble's
// fixed corner radius of 6. The bubble ends at 0.24 + 0.46 = 0.70 of the height and the tail
// starts at 0.64, so the two overlap and show no seam.
QPixmap logoImage(int size, qreal ratio) {
    QPixmap image = blankIcon(size, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3E, 0x82, 0xDC));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    painter.setBrush(Qt::white);
    const qreal inset = size * 0.2;
    painter.drawRoundedRect(QRectF(inset, inset * 1.2, size - 2 * inset, size * 0.46), 6, 6);
    QPolygonF tail;
    tail << QPointF(size * 0.34, size * 0.64) << QPointF(size * 0.3, size * 0.8)
         << QPointF(size * 0.5, size * 0.64);
    painter.drawPolygon(tail);
    return image;
}

}  // namespace

// Each dependency left empty gets a default here, except the user manager, which userManager()
// resolves at each call. Tests or callers that pass their own objects keep them untouched.
QBLoginViewController::QBLoginViewController(Dependencies dependencies, QObject* parent)
    : QBBaseViewController(parent), m_deps(std::move(dependencies)) {
    if (!m_deps.defaults) {
        m_deps.defaults = QBUserDefaults::standard();
    }
    if (!m_deps.credentials) {
        m_deps.credentials = QBCredentialStore::shared();
    }
    if (!m_deps.passwordNoticeGiven) {
        // The flag is static, so all pages made without a flag of their own share it, and the
        // notice is given once per run rather than once per page.
        static const auto given = std::make_shared<std::atomic_bool>(false);
        m_deps.passwordNoticeGiven = given;
    }
    if (!m_deps.accounts) {
        // This runs at each getAllAccounts call, so a list taken before a sign-in is not reused
        // after it.
        m_deps.accounts = [] {
            // A fresh snapshot: the login chain may have stored rows since the shared one was read.
            QBAccountManager fresh(QBAccountManager::shared().accountDb(), nullptr);
            return fresh.getAllAccounts();
        };
    }
}

QBLoginViewController::~QBLoginViewController() = default;

QBUserDefaults& QBLoginViewController::defaults() const {
    return *m_deps.defaults;
}

QBUserManager& QBLoginViewController::userManager() const {
    return m_deps.userManager ? *m_deps.userManager : QBUserManager::sharedManager();
}

// A key without a value reads as false, since an empty QVariant converts to false; a first run
// therefore starts with both switches off.
bool QBLoginViewController::defaultBool(const QString& key) const {
    return defaults().value(key).toBool();
}

// The page is also kept as m_mouseDownView, because viewDidLoad attaches the block that closes the
// history list when the page is pressed.
QWidget* QBLoginViewController::loadView() {
    auto* page = new QBMouseDownView();
    page->setObjectName(QStringLiteral("QBLoginViewController"));
    m_mouseDownView = page;
    buildControls(page);
    return page;
}

// Creates and lays out the controls without connecting them; viewDidLoad does that. The order of
// creation matters, since Qt's default Tab chain follows it: account, password, eye, switches,
// then the login button.
void QBLoginViewController::buildControls(QWidget* page) {
    // The page is white under either palette, so its text, fields and boxes take a light
    // palette of their own: a dark desktop would leave light-grey text on white.
    page->setPalette(QPalette(QColor(0xf0, 0xf0, 0xf0), Qt::white));
    QBViewExtension::setBackgroundColor(page, Qt::white);
    const qreal ratio = page->devicePixelRatioF();

    m_avatarImageView = new QLabel(page);
    m_avatarImageView->setFixedSize(kLogoSize, kLogoSize);
    m_avatarImageView->setAccessibleName(QBLocalized(QStringLiteral("QuillBox")));

    m_accountBackgroundView = new QBLoginTextBackgroundView(page);
    m_accountBackgroundView->setFixedHeight(kFieldHeight);
    m_accountTextField = new QBTextField(m_accountBackgroundView);
    m_accountTextField->setPlaceholderText(QBLocalized(QStringLiteral("LoginAccountPlaceholder")));
    m_accountTextField->setAccessibleName(m_accountTextField->placeholderText());
    m_historyLoginAccountButton = new QBHighlightButton(m_accountBackgroundView);
    m_historyLoginAccountButton->setAccessibleName(QBLocalized(QStringLiteral("PM_Login_History")));
    m_historyLoginAccountButton->setFixedSize(kIconSize, kIconSize);
    auto* accountRow = new QHBoxLayout(m_accountBackgroundView);
    accountRow->setContentsMargins(10, 0, 8, 0);
    accountRow->addWidget(m_accountTextField, 1);
    accountRow->addWidget(m_historyLoginAccountButton);

    m_passwordBackgroundView = new QBLoginTextBackgroundView(page);
    m_passwordBackgroundView->setFixedHeight(kFieldHeight);
    m_passwordTextField = new QBSecureTextField(m_passwordBackgroundView);
    m_passwordTextField->setPlaceholderText(
        QBLocalized(QStringLiteral("LoginPasswordPlaceholder")));
    m_passwordTextField->setAccessibleName(m_passwordTextField->placeholderText());
    // Both password fields share one row with equal stretch. One of them is hidden at a time, so
    // the visible one takes the whole width and the swap does not move the eye button.
    m_showPasswordTextField = new QBTextField(m_passwordBackgroundView);
    m_showPasswordTextField->setAccessibleName(m_passwordTextField->placeholderText());
    m_showPasswordButton = new QBHighlightButton(m_passwordBackgroundView);
    m_showPasswordButton->setAccessibleName(QBLocalized(QStringLiteral("PM_Login_ShowPassword")));
    m_showPasswordButton->setFixedSize(kIconSize, kIconSize);
    auto* passwordRow = new QHBoxLayout(m_passwordBackgroundView);
    passwordRow->setContentsMargins(10, 0, 8, 0);
    passwordRow->addWidget(m_passwordTextField, 1);
    passwordRow->addWidget(m_showPasswordTextField, 1);
    passwordRow->addWidget(m_showPasswordButton);

    m_remenberPasswordButton = new QCheckBox(page);
    m_autoLoginButton = new QCheckBox(page);
    // The stretch between the boxes pushes them to opposite ends of the row. placeSwitches may
    // turn this layout vertical, which is why it is kept as a member.
    m_switchesLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_switchesLayout->setContentsMargins(0, 0, 0, 0);
    m_switchesLayout->setSpacing(6);
    m_switchesLayout->addWidget(m_remenberPasswordButton);
    m_switchesLayout->addStretch(1);
    m_switchesLayout->addWidget(m_autoLoginButton);

    m_loginButton = new QPushButton(QBLocalized(QStringLiteral("Login")), page);
    m_loginButton->setFixedHeight(kFieldHeight);
    m_loginButton->setCursor(Qt::PointingHandCursor);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_avatarImageView, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    column->addWidget(m_accountBackgroundView);
    column->addSpacing(12);
    column->addWidget(m_passwordBackgroundView);
    column->addSpacing(12);
    column->addLayout(m_switchesLayout);
    column->addSpacing(18);
    column->addWidget(m_loginButton);

    // The column keeps its width on large windows and shrinks with small ones.
    auto* columnHolder = new QWidget(page);
    columnHolder->setLayout(column);
    columnHolder->setMaximumWidth(kFieldWidth);
    // The filter catches this holder's resizes, as its width decides how the switches are placed.
    columnHolder->installEventFilter(this);
    m_columnHolder = columnHolder;
    auto* centre = new QHBoxLayout();
    centre->setContentsMargins(20, 0, 20, 0);
    centre->addStretch(1);
    // With stretch 100 against 1 on either side the holder takes nearly all the width until it
    // reaches its maximum; beyond that the two side stretches share the rest and keep it centred.
    centre->addWidget(columnHolder, 100);
    centre->addStretch(1);

    m_errorView = new QBLoginErrorView(page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    // Spare height is split 3 to 4, so the column sits a little above the middle: of 70 spare
    // points, 30 go above and 40 below. The error strip takes its place at the bottom edge while
    // it is shown.
    pageLayout->addStretch(3);
    pageLayout->addLayout(centre);
    pageLayout->addStretch(4);
    pageLayout->addWidget(m_errorView);

    // The highlighted picture doubles as the "on" state: clickHistory reads it from the chevron
    // button and isPasswordShown from the eye.
    m_historyLoginAccountButton->setNormalImage(chevronIcon(false, kIconColor, ratio));
    m_historyLoginAccountButton->setHighlightedImage(chevronIcon(true, kIconHighlightColor, ratio));
    m_showPasswordButton->setNormalImage(eyeIcon(false, kIconColor, ratio));
    m_showPasswordButton->setHighlightedImage(eyeIcon(true, kIconHighlightColor, ratio));
    m_avatarImageView->setPixmap(logoImage(kLogoSize, ratio));
}

// Connects the controls, then restores the stored state. The steps at the end depend on each
// other: the account is filled before the password and both before an automatic sign-in, and the
// switches get their titles before they are measured.
void QBLoginViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    m_passwordTextFieldEditCount = 0;

    connect(m_historyLoginAccountButton, &QAbstractButton::clicked, this,
            &QBLoginViewController::clickHistory);
    connect(m_showPasswordButton, &QAbstractButton::clicked, this,
            &QBLoginViewController::clickShowPassword);
    m_showPasswordButton->hide();

    // The style is kept because the button's background is swapped on every disable and enable,
    // and the style sheet is built again from it each time.
    m_loginButtonStyle = QBThemeManager::sharedManager().currentTheme()->loginButtonStyle();
    m_buttonBackground = m_loginButtonStyle->backgroundNormalColor;
    applyButtonStyle();
    connect(m_loginButton, &QPushButton::clicked, this, &QBLoginViewController::clickLogin);
    // Tab walks the page in its reading order (fields, eye, boxes, Sign In); Return on the
    // button signs in, as Space does.
    m_loginButton->installEventFilter(this);
    QBKeyboardReach::makeReachable(m_showPasswordButton);

    m_errorView->setFixedHeight(static_cast<int>(m_errorView->fittingHeight()));
    m_errorView->hide();

    for (QLineEdit* field :
         {static_cast<QLineEdit*>(m_accountTextField), static_cast<QLineEdit*>(m_passwordTextField),
          static_cast<QLineEdit*>(m_showPasswordTextField)}) {
        field->installEventFilter(this);
        // textEdited reports typing and not setText, so filling a field from code, or copying one
        // password field into the other, neither counts as an edit nor starts a loop.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            // An editing session begins with the first change after the field gets the focus, not
            // with the focus itself. The event filter resets the flag on FocusIn, so coming back
            // and typing counts as a new session.
            if (field == m_passwordTextField && !m_passwordEditingBegun) {
                m_passwordEditingBegun = true;
                controlTextDidBeginEditing(field);
            }
            controlTextDidChange(field);
        });
    }
    connect(m_accountTextField, &QLineEdit::returnPressed, this,
            [this] { m_passwordTextField->setFocus(Qt::OtherFocusReason); });
    connect(m_passwordTextField, &QLineEdit::returnPressed, this,
            &QBLoginViewController::clickLogin);
    connect(m_showPasswordTextField, &QLineEdit::returnPressed, this,
            &QBLoginViewController::clickLogin);
    m_showPasswordTextField->hide();

    QPointer<QBLoginViewController> weakSelf(this);
    // The block holds a guarded pointer, so a press that arrives after the controller is gone does
    // nothing.
    m_mouseDownView->setMouseDownBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->hiddenHistoryView();
        }
    });

    // Every change the user makes counts, by a click, the keyboard or a screen reader's toggle
    // (which does not click); the page's own settings of the boxes block the signal.
    connect(m_remenberPasswordButton, &QCheckBox::toggled, this,
            &QBLoginViewController::clickRememberButton);
    connect(m_autoLoginButton, &QCheckBox::toggled, this,
            &QBLoginViewController::clickAutoLoginButton);
    // A click leaves the keyboard on the switch: Return there logs in, as in the password field.
    m_remenberPasswordButton->installEventFilter(this);
    m_autoLoginButton->installEventFilter(this);
    // Without a keyring a password could only be kept in a file: never offered then.
    if (!m_deps.credentials->canRememberPasswords()) {
        const QString reason = QBCredentialStore::cannotRememberPasswordsReason();
        for (QCheckBox* box : {m_remenberPasswordButton, m_autoLoginButton}) {
            box->setEnabled(false);
            QBPlainText::setToolTip(box, reason);
        }
    }

    fillAccount();
    // These blockers last until the function returns. Without them the setChecked calls below
    // would run the click handlers and write the settings back while they are still being read.
    const QSignalBlocker quietRemember(m_remenberPasswordButton);
    const QSignalBlocker quietAutoLogin(m_autoLoginButton);
    // Saving auto-login writes both keys, so auto-login on goes with remember on. After a manual
    // quit the fields are still filled, but the sign-in waits for the user. If the last account or
    // its password is not found, the automatic attempt ends in clickLogin's own checks with a
    // message.
    if (defaultBool(kAutoLoginKey)) {
        m_remenberPasswordButton->setChecked(true);
        m_autoLoginButton->setChecked(true);
        fillPassword();
        if (!defaultBool(kManualQuitKey)) {
            clickLogin();
        }
    } else {
        m_autoLoginButton->setChecked(false);
    }
    if (defaultBool(kRememberPasswordKey)) {
        m_remenberPasswordButton->setChecked(true);
        fillPassword();
    } else {
        m_remenberPasswordButton->setChecked(false);
    }
    // The titles come before placeSwitches because the width it needs is taken from the boxes'
    // size hints, which depend on the text.
    m_remenberPasswordButton->setText(QBLocalized(QStringLiteral("RemenberPassword")));
    m_autoLoginButton->setText(QBLocalized(QStringLiteral("AutoLogin")));
    placeSwitches();
}

// Rebuilds the whole style sheet from the current background. The first arg call fills %1 to %4 in
// one pass, both uses of %2 included, and the second then finds %5 as the lowest marker left. A
// disabled button keeps the normal title colour; its look changes through m_buttonBackground.
void QBLoginViewController::applyButtonStyle() {
    const QBLoginButtonStyle& style = *m_loginButtonStyle;
    m_loginButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 0; border-radius: %5px;"
                       " font-size: 15px; }"
                       " QPushButton:pressed { background: %3; color: %4; }"
                       " QPushButton:disabled { color: %2; }")
                .arg(m_buttonBackground.name(), style.titleNormalColor.name(),
                     style.backgroundHighlightColor.name(), style.titleHighlightColor.name())
                .arg(kButtonCornerRadius) +
        QBKeyboardReach::focusRingStyleSheet());
}

void QBLoginViewController::disableLoginButton() {
    m_loginButton->setEnabled(false);
    m_buttonBackground = m_loginButtonStyle->backgroundDisableColor;
    applyButtonStyle();
}

void QBLoginViewController::enableLoginButton() {
    m_loginButton->setEnabled(true);
    m_buttonBackground = m_loginButtonStyle->backgroundNormalColor;
    applyButtonStyle();
}

// The fitting height follows the strip's texts and width, so call this after either has changed.
void QBLoginViewController::updateErrorViewHeight() {
    m_errorView->setFixedHeight(static_cast<int>(m_errorView->fittingHeight()));
}

void QBLoginViewController::clickLogin() {
    // Loads the view if that has not happened yet, so the fields below exist when the call comes
    // from outside the page.
    view();
    const QString account = m_accountTextField->text();
    const QString password = m_passwordTextField->text();
    m_errorView->show();
    QString failureKey;
    // The first failed check decides the message: an empty form asks for the account, and a
    // missing password is reported once the address is well formed.
    if (QBString::isBlank(account)) {
        failureKey = QStringLiteral("AccountIsRequired");
    } else if (!QBString::isEmail(account)) {
        failureKey = QStringLiteral("AccountFormatIsIncorrect");
    } else if (QBString::isBlank(password)) {
        failureKey = QStringLiteral("PwdIsRequired");
    }
    if (!failureKey.isEmpty()) {
        m_errorView->setupErrorText(QBLocalized(failureKey));
        updateErrorViewHeight();
        return;
    }
    m_errorView->hide();
    disableLoginButton();
    m_loginButton->setText(QBLocalized(QStringLiteral("Logining")));
    // This has to be set before the block runs, because the block may answer at once and
    // setupCurrentAccount reads it. Account and password are handed over exactly as typed, without
    // trimming.
    m_loginPassword = password;
    if (m_loginBlock) {
        m_loginBlock(account, password);
    }
    updateErrorViewHeight();
}

// Puts the page back to a state where the user can try again: caption and button are restored and
// the typed password stays in its field. The headline is the same for every failure; the error's
// own text is passed along as the detail.
void QBLoginViewController::loginFailWithError(const QBError& error) {
    m_loginPassword.clear();
    m_errorView->show();
    m_loginButton->setText(QBLocalized(QStringLiteral("Login")));
    m_errorView->setupErrorText(QBLocalized(QStringLiteral("AccountOrPwdIsWrongTryAgain")),
                                error.text());
    updateErrorViewHeight();
    enableLoginButton();
}

// setupCurrentAccount goes first because the other steps use its results: setupLastAccountEmail
// stores the current account's address, and the clean-up below checks whether the password is held
// for this run only.
void QBLoginViewController::loginSuccess() {
    // The page stays behind the main window: the password is not left in clear there.
    maskPassword();
    setupCurrentAccount();
    setupLastAccountEmail();
    // The chain stores the password with the account; without "remember" it must not outlive
    // this sign-in. The current account keeps it in memory for this run only. A password the
    // keyring did not keep is not there to remove.
    if (!m_remenberPasswordButton->isChecked() && !m_passwordHeldForThisRunOnly) {
        if (const AccountPtr account = userManager().currentAccount()) {
            QBError error;
            // A failed deletion is logged and goes no further, so the sign-in still stands.
            if (!m_deps.credentials->deletePassword(QBCredentialStore::serviceName(),
                                                    account->email(), &error)) {
                qWarning("The password of a signed-in account could not be forgotten: %s",
                         qUtf8Printable(error.text()));
            }
        }
    }
}

void QBLoginViewController::setupCurrentAccount() {
    // Reset for each sign-in, so an earlier one without a working keyring does not affect this
    // one.
    m_passwordHeldForThisRunOnly = false;
    const QString typed = m_accountTextField->text();
    for (const AccountPtr& account : getAllAccounts()) {
        // Stored addresses are normalised; the typed one is as the user typed it.
        if (QBString::qb_isSameAddress(account->email(), typed)) {
            // The test is for null, not empty, so a stored empty password is left alone.
            // m_loginPassword is null unless clickLogin has set it, since clear() makes a string
            // null.
            if (account->password().isNull() && !m_loginPassword.isNull()) {
                // The chain has just verified this password, but the keyring gave none back.
                account->setPassword(m_loginPassword);
                m_passwordHeldForThisRunOnly = true;
            }
            userManager().setCurrentAccount(account);
            break;
        }
    }
    // Cleared whether or not an account matched, so the page keeps no extra copy.
    m_loginPassword.clear();
}

QString QBLoginViewController::takePasswordNotRememberedNotice() {
    // The order of the tests matters: the shared flag is used up only when there is something to
    // report. exchange returns the old value, so the first caller gets the text and later ones an
    // empty string, even if two pages ask at the same time.
    if (!m_passwordHeldForThisRunOnly || m_deps.passwordNoticeGiven->exchange(true)) {
        return {};
    }
    return QBLocalized(kPasswordNotRememberedKey);
}

// Without a current account the key is removed, so the next page starts with an empty account
// field instead of an old address.
void QBLoginViewController::setupLastAccountEmail() {
    if (const AccountPtr account = userManager().currentAccount()) {
        defaults().setValue(kLastAccountEmailKey, account->email());
    } else {
        defaults().remove(kLastAccountEmailKey);
    }
}

QList<QBLoginViewController::AccountPtr> QBLoginViewController::getAllAccounts() const {
    return m_deps.accounts();
}

// Returns null when no address was stored or when its account is no longer in the list;
// fillAccount and fillPassword then empty their fields.
QBLoginViewController::AccountPtr QBLoginViewController::getLastAccount() const {
    const QString last = defaults().value(kLastAccountEmailKey).toString();
    if (QBString::isBlank(last)) {
        return nullptr;
    }
    for (const AccountPtr& account : getAllAccounts()) {
        if (QBString::qb_isSameAddress(account->email(), last)) {
            return account;
        }
    }
    return nullptr;
}

void QBLoginViewController::fillAccount() {
    const AccountPtr account = getLastAccount();
    const QString email = account ? account->email() : QString();
    m_accountTextField->setText(QBString::isBlank(email) ? QString() : email);
}

void QBLoginViewController::fillPassword() {
    const AccountPtr account = getLastAccount();
    const QString password = account ? account->password() : QString();
    const QString shown = QBString::isBlank(password) ? QString() : password;
    m_passwordTextField->setText(shown);
    // The plain field gets the password only while it is visible; otherwise no readable copy is
    // left in a hidden field.
    if (isPasswordShown()) {
        m_showPasswordTextField->setText(shown);
    }
}

// Keeps the rule that auto-login needs a remembered password. Turning remember off while
// auto-login is on saves remember as false, unchecks auto-login and saves that too, which calls
// back here once; the box is unchecked by then, so the second call ends after its write.
void QBLoginViewController::saveRememberButtonSate(bool on) {
    defaults().setValue(kRememberPasswordKey, on);
    if (!on && m_autoLoginButton->isChecked()) {
        const QSignalBlocker quiet(m_autoLoginButton);
        // Uncheck before saving: with the box still checked, this method and
        // saveAutoLoginButtonSate would call each other without end.
        m_autoLoginButton->setChecked(false);
        saveAutoLoginButtonSate(false);
    }
}

// Stores the same value under both keys, so switching auto-login off also stops remembering the
// password.
void QBLoginViewController::saveAutoLoginButtonSate(bool on) {
    defaults().setValue(kAutoLoginKey, on);
    saveRememberButtonSate(on);
}

void QBLoginViewController::clickRememberButton() {
    saveRememberButtonSate(m_remenberPasswordButton->isChecked());
}

void QBLoginViewController::clickAutoLoginButton() {
    const bool on = m_autoLoginButton->isChecked();
    {
        // The remember box follows silently, because saveAutoLoginButtonSate below already stores
        // its value.
        const QSignalBlocker quiet(m_remenberPasswordButton);
        m_remenberPasswordButton->setChecked(on);
    }
    saveAutoLoginButtonSate(on);
}

void QBLoginViewController::controlTextDidBeginEditing(QLineEdit* field) {
    if (field == m_passwordTextField) {
        ++m_passwordTextFieldEditCount;
    }
}

// Any typing dismisses the error strip. The rest keeps the two password fields equal and, while
// the history list is open, narrows or marks it by the typed account.
void QBLoginViewController::controlTextDidChange(QLineEdit* field) {
    if (!m_errorView->isHidden()) {
        m_errorView->hide();
    }
    if (field == m_passwordTextField) {
        if (isPasswordShown()) {
            m_showPasswordTextField->setText(m_passwordTextField->text());
        }
        // The eye appears once the user has emptied the field during the first editing session.
        // With "abc" filled in, typing "d" leaves it hidden; deleting everything sets the count to
        // 2 and shows it, and later typing no longer hides it. A filled-in password is thus gone
        // before the eye is offered.
        if (m_passwordTextFieldEditCount == 1) {
            if (!m_passwordTextField->text().isEmpty()) {
                m_showPasswordButton->hide();
            } else {
                m_passwordTextFieldEditCount = 2;
                m_showPasswordButton->show();
            }
        }
    } else if (field == m_showPasswordTextField) {
        // Keeps the masked field current, since clickLogin reads the password from there even
        // while the plain one is shown.
        m_passwordTextField->setText(m_showPasswordTextField->text());
    } else if (field == m_accountTextField && isHistoryOpen()) {
        m_historyVC->setMatchedAccount(m_accountTextField->text());
        m_historyVC->reloadData();
    }
}

bool QBLoginViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_columnHolder && event->type() == QEvent::Resize) {
        placeSwitches();
        // The strip's texts wrap anew at the page's new width.
        if (!m_errorView->isHidden()) {
            // The call waits for the event loop, so the layouts have settled at the new width
            // before the strip is measured. With this page as context, it is dropped if the page
            // is deleted first.
            QTimer::singleShot(0, this, &QBLoginViewController::updateErrorViewHeight);
        }
    }
    // Other focus changes are ignored; the next change in this field will count as a new editing
    // session.
    if (event->type() == QEvent::FocusIn && watched == m_passwordTextField) {
        m_passwordEditingBegun = false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isSwitch = watched == m_remenberPasswordButton || watched == m_autoLoginButton;
        // Covers both the main Return key and the keypad's Enter. Returning true ends the event
        // here, so the check box does not handle the key as well.
        if (isSwitch && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            clickLogin();
            return true;
        }
        if (watched == m_loginButton && QBKeyboardReach::pressOnReturn(m_loginButton, key)) {
            return true;
        }
    }
    return QBBaseViewController::eventFilter(watched, event);
}

void QBLoginViewController::placeSwitches() {
    // Side by side when both titles fit, else one under the other (long or narrow texts).
    const int needed = m_remenberPasswordButton->sizeHint().width() +
                       m_autoLoginButton->sizeHint().width() + m_switchesLayout->spacing() * 2;
    const auto direction =
        needed <= m_columnHolder->width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_switchesLayout->direction() != direction) {
        m_switchesLayout->setDirection(direction);
    }
}

// The eye's highlighted state is the one record of which password field is visible, so
// clickShowPassword and maskPassword change it together with the fields.
bool QBLoginViewController::isPasswordShown() const {
    return m_showPasswordButton && m_showPasswordButton->highlightedStatus();
}

void QBLoginViewController::clickShowPassword() {
    if (isPasswordShown()) {
        maskPassword();
        return;
    }
    // The text is copied at the moment of the swap, because the plain field is kept empty while it
    // is hidden.
    m_showPasswordTextField->setText(m_passwordTextField->text());
    m_showPasswordButton->setHighlightedStatus(true);
    m_showPasswordTextField->setVisible(true);
    m_passwordTextField->setVisible(false);
}

// Returns to the masked field and wipes the plain one. The copy back has to come before the clear,
// or the password would be lost. Before the view is loaded there are no fields to touch.
void QBLoginViewController::maskPassword() {
    if (!isViewLoaded()) {
        return;
    }
    if (isPasswordShown()) {
        m_passwordTextField->setText(m_showPasswordTextField->text());
        m_showPasswordButton->setHighlightedStatus(false);
        m_passwordTextField->setVisible(true);
        m_showPasswordTextField->setVisible(false);
    }
    m_showPasswordTextField->clear();
}

// Created on first use and owned by this controller as its parent, so a page whose history is
// never opened does without it.
QBLoginHistoryViewController* QBLoginViewController::historyVC() {
    if (!m_historyVC) {
        m_historyVC = new QBLoginHistoryViewController(this);
        QPointer<QBLoginViewController> weakSelf(this);
        m_historyVC->setSelectedBlock([weakSelf](const AccountPtr& account) {
            if (weakSelf) {
                weakSelf->accountSelected(account);
            }
        });
    }
    return m_historyVC;
}

// The list counts as open while its view has a parent: clickHistory puts it into the page and
// hiddenHistoryView takes it out again.
bool QBLoginViewController::isHistoryOpen() const {
    return m_historyVC && m_historyVC->isViewLoaded() && m_historyVC->view()->parentWidget();
}

void QBLoginViewController::accountSelected(const AccountPtr& account) {
    m_accountTextField->setText(account->email());
    // A stored password is never shown in clear.
    maskPassword();
    m_passwordTextField->setText(account->password());
    hiddenHistoryView();
    // With the eye hidden and the count back at 0, the password just filled in follows the same
    // rule as one filled at load: the field must be emptied before the eye returns.
    m_showPasswordButton->hide();
    m_passwordTextFieldEditCount = 0;
}

// Toggles the list. Opening reads the accounts anew, places the list's view right under the
// account box and lets it grow to its fitting height.
void QBLoginViewController::clickHistory() {
    const bool open = !m_historyLoginAccountButton->highlightedStatus();
    m_historyLoginAccountButton->setHighlightedStatus(open);
    if (!open) {
        hiddenHistoryView();
        return;
    }
    QBLoginHistoryViewController* list = historyVC();
    list->setHistoryAccount(getAllAccounts());
    list->setMatchedAccount(m_accountTextField->text());
    QWidget* listView = list->view();
    // As a child of the page and outside its layouts, the list can cover the controls below.
    // setParent hides a widget, so the show() further down is needed each time.
    listView->setParent(view());
    list->reloadData();
    // The account box is nested in the column, so its position is mapped into the page's
    // coordinates. QRect::bottom() is top + height - 1: a box at 100 with height 36 ends at 135,
    // and the list starts at 136.
    const QRect box(m_accountBackgroundView->mapTo(view(), QPoint(0, 0)),
                    m_accountBackgroundView->size());
    const int height = static_cast<int>(list->fittingHeight());
    const QRect start(box.left(), box.bottom() + 1, box.width(), kHistoryStartHeight);
    const QRect end(box.left(), box.bottom() + 1, box.width(), height);
    listView->setGeometry(start);
    listView->show();
    listView->raise();
    // A running animation is stopped first, so that two of them do not set the same geometry when
    // the button is pressed quickly.
    if (m_historyAnimation) {
        m_historyAnimation->stop();
    }
    m_historyAnimation = new QPropertyAnimation(listView, "geometry", listView);
    m_historyAnimation->setDuration(kHistoryAnimationMs);
    m_historyAnimation->setStartValue(start);
    m_historyAnimation->setEndValue(end);
    m_historyAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Also called by presses on the page when the list was never opened; then it just resets the
// chevron. Otherwise the animation stops first, so it does not go on resizing a view that has left
// the page.
void QBLoginViewController::hiddenHistoryView() {
    if (m_historyVC && m_historyVC->isViewLoaded()) {
        if (m_historyAnimation) {
            m_historyAnimation->stop();
        }
        QWidget* listView = m_historyVC->view();
        listView->hide();
        // The controller owns its view again once it has no parent.
        listView->setParent(nullptr);
    }
    m_historyLoginAccountButton->setHighlightedStatus(false);
}
