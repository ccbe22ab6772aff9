#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/QBError.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBLoginButtonStyle.h"

class QBAccount;
class QBCredentialStore;
class QBHighlightButton;
class QBLoginErrorView;
class QBLoginHistoryViewController;
class QBLoginTextBackgroundView;
class QBMouseDownView;
class QBSecureTextField;
class QBTextField;
class QBUserDefaults;
class QBUserManager;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;

// What a login page works with; tests give their own.
struct QBLoginViewControllerDependencies {
    using AccountPtr = std::shared_ptr<QBAccount>;
    // The user's defaults file unless set.
    std::shared_ptr<QBUserDefaults> defaults;
    // The stored accounts that are not deleted, read afresh; the installation's table
    // unless set.
    std::function<QList<AccountPtr>()> accounts;
    // The process's user manager unless set.
    QBUserManager* userManager = nullptr;
    // Where remembered passwords are kept; the process's store unless set.
    std::shared_ptr<QBCredentialStore> credentials;
    // Set once the user was told that a password is not remembered; the process's flag unless
    // set, so that the notice comes once per run.
    std::shared_ptr<std::atomic_bool> passwordNoticeGiven;
};

// Page 0 of the login window: address and password with their local checks, the remember and
// automatic-login switches, the stored-account list, and the failure strip. A login that passes
// the checks goes to loginBlock; the container reports back through loginSuccess or
// loginFailWithError. With "remember password" off no password of the account is kept once
// the sign-in succeeded. A password the keyring did not keep (none runs, it is locked, it
// refused) is held by the current account for this run only.
class QBLoginViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using LoginBlock = std::function<void(const QString& account, const QString& password)>;

    static inline const QString kLastAccountEmailKey = QStringLiteral("LastAccountEmail");
    static inline const QString kRememberPasswordKey = QStringLiteral("RememberPassword");
    static inline const QString kAutoLoginKey = QStringLiteral("AutoLogin");
    static inline const QString kManualQuitKey = QStringLiteral("ManualQuit");
    static inline const QString kPasswordNotRememberedKey =
        QStringLiteral("PM_Login_PasswordNotRemembered");

    static constexpr int kFieldWidth = 260;
    static constexpr int kFieldHeight = 36;
    static constexpr int kLogoSize = 72;
    static constexpr int kButtonCornerRadius = 4;
    static constexpr int kHistoryAnimationMs = 100;
    static constexpr int kHistoryStartHeight = 10;

    using Dependencies = QBLoginViewControllerDependencies;

    explicit QBLoginViewController(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~QBLoginViewController() override;

    void setLoginBlock(LoginBlock block) { m_loginBlock = std::move(block); }

    // Runs the local checks and, when they pass, starts the login.
    void clickLogin();
    // After a verified login: makes the typed account current and remembers its address.
    void loginSuccess();
    void loginFailWithError(const QBError& error);

    // Makes the stored account of the typed address (letter case and surrounding spaces aside)
    // current; when the keyring gave back no password for it, it holds the password just used.
    void setupCurrentAccount();
    void setupLastAccountEmail();
    QList<AccountPtr> getAllAccounts() const;
    AccountPtr getLastAccount() const;
    void fillAccount();
    void fillPassword();
    void disableLoginButton();
    void enableLoginButton();
    void updateErrorViewHeight();
    // After a sign-in whose password is held for this run only: the text telling so, the first
    // time in this run; empty otherwise.
    QString takePasswordNotRememberedNotice();
    bool isPasswordHeldForThisRunOnly() const { return m_passwordHeldForThisRunOnly; }

    void clickHistory();
    void hiddenHistoryView();
    // Shows the password in clear or masks it again. The clear field holds the password only
    // while it is shown: masked, it is empty, so nothing (a screen reader included) reads it.
    void clickShowPassword();
    void clickRememberButton();
    void clickAutoLoginButton();
    void saveRememberButtonSate(bool on);
    void saveAutoLoginButtonSate(bool on);

    // Controls, for the container and for tests.
    QBTextField* accountTextField() const { return m_accountTextField; }
    QBSecureTextField* passwordTextField() const { return m_passwordTextField; }
    QBTextField* showPasswordTextField() const { return m_showPasswordTextField; }
    QPushButton* loginButton() const { return m_loginButton; }
    QCheckBox* remenberPasswordButton() const { return m_remenberPasswordButton; }
    QCheckBox* autoLoginButton() const { return m_autoLoginButton; }
    QBHighlightButton* historyLoginAccountButton() const { return m_historyLoginAccountButton; }
    QBHighlightButton* showPasswordButton() const { return m_showPasswordButton; }
    QBLoginErrorView* errorView() const { return m_errorView; }
    QBLoginTextBackgroundView* accountBackgroundView() const { return m_accountBackgroundView; }
    QBLoginHistoryViewController* historyVC();
    bool isHistoryOpen() const;
    qint64 passwordTextFieldEditCount() const { return m_passwordTextFieldEditCount; }
    const QColor& loginButtonBackgroundColor() const { return m_buttonBackground; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isPasswordShown() const;
    // Masks the password (nothing when it is masked) and empties the clear field.
    void maskPassword();
    void buildControls(QWidget* page);
    void applyButtonStyle();
    void placeSwitches();
    void controlTextDidBeginEditing(QLineEdit* field);
    void controlTextDidChange(QLineEdit* field);
    void accountSelected(const AccountPtr& account);
    QBUserDefaults& defaults() const;
    QBUserManager& userManager() const;
    bool defaultBool(const QString& key) const;

    Dependencies m_deps;
    LoginBlock m_loginBlock;
    std::shared_ptr<const QBLoginButtonStyle> m_loginButtonStyle;
    QColor m_buttonBackground;

    QPointer<QBMouseDownView> m_mouseDownView;
    QLabel* m_avatarImageView = nullptr;
    QBLoginTextBackgroundView* m_accountBackgroundView = nullptr;
    QBTextField* m_accountTextField = nullptr;
    QBHighlightButton* m_historyLoginAccountButton = nullptr;
    QBLoginTextBackgroundView* m_passwordBackgroundView = nullptr;
    QBSecureTextField* m_passwordTextField = nullptr;
    QBTextField* m_showPasswordTextField = nullptr;
    QBHighlightButton* m_showPasswordButton = nullptr;
    QCheckBox* m_remenberPasswordButton = nullptr;
    QCheckBox* m_autoLoginButton = nullptr;
    QBoxLayout* m_switchesLayout = nullptr;
    QWidget* m_columnHolder = nullptr;
    QPushButton* m_loginButton = nullptr;
    QBLoginErrorView* m_errorView = nullptr;
    QBLoginHistoryViewController* m_historyVC = nullptr;
    QPointer<QPropertyAnimation> m_historyAnimation;
    qint64 m_passwordTextFieldEditCount = 0;
    // The password handed to the login block, until the login has ended.
    QString m_loginPassword;
    bool m_passwordHeldForThisRunOnly = false;
    // Editing of the masked field begins with its first change after it took the focus.
    bool m_passwordEditingBegun = false;
};
