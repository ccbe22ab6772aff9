/*
 * Tests the sign-in page: its local checks, error strip, remember and automatic login switches,
 * keyboard order, password display and accessibility. LoginRecorder takes the place of the sign-in
 * chain, so a test sees which address and password the page hands over and then answers itself
 * with loginSuccess or loginFailWithError. The installation behind the page holds the accounts,
 * the password store and the defaults, and restart() between two pages plays a new start of the
 * program. Building the view can already fill the fields and start a sign-in, so the login block
 * has to be in place before the view is first asked for.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWindow>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "accounts/AccountTestDatabase.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBTextField.h"
#include "ui/shell/QBLoginErrorView.h"
#include "ui/shell/QBLoginHistoryViewController.h"
#include "ui/shell/QBLoginShellTestSupport.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

const QString kAddress = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("s3cret pw");

// The block keeps a pointer to its recorder, so the recorder must outlive the page. The tests
// declare it before the page, which destroys it after.
struct LoginRecorder {
    int calls = 0;
    QString account;
    QString password;
    QBLoginViewController::LoginBlock block() {
        return [this](const QString& a, const QString& p) {
            ++calls;
            account = a;
            password = p;
        };
    }
};

}  // namespace

class QBLoginViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is shared by the whole process; tests that switch it set it back to English
        // at their end.
        QBLocalization::shared().setLanguage(QStringLiteral("en"));
        home = std::make_unique<QBLoginTestInstallation>(QStringLiteral("login-page"));
    }

    // A page as the container makes one: login block first, then the view.
    std::unique_ptr<QBLoginViewController> makePage(LoginRecorder& recorder) {
        auto page = std::make_unique<QBLoginViewController>(home->pageDependencies());
        // With automatic login stored, the view calls the login block while it is being built, so
        // setting the block after view() would lose that call.
        page->setLoginBlock(recorder.block());
        page->view()->resize(320, 460);
        return page;
    }

    std::unique_ptr<QBLoginTestInstallation> home;
};

TEST_F(QBLoginViewControllerTest, LocalChecksAndFailureTextsAsOneTable) {
    struct Case {
        const char* name;
        QString address;
        QString password;
        QString key;  // empty: the checks pass
    };
    // The address is not trimmed: one trailing space makes it malformed, while an address of
    // nothing but white space counts as empty. A password of nothing but spaces also counts as
    // empty, but " pw " passes and is handed on with both spaces.
    const Case cases[] = {
        {"empty address", QString(), kPassword, QStringLiteral("AccountIsRequired")},
        {"blank address", QStringLiteral(" \t\r\n\v"), kPassword,
         QStringLiteral("AccountIsRequired")},
        {"not an address", QStringLiteral("ann"), kPassword,
         QStringLiteral("AccountFormatIsIncorrect")},
        {"trailing space", QStringLiteral("ann@example.com "), kPassword,
         QStringLiteral("AccountFormatIsIncorrect")},
        {"one-letter top label", QStringLiteral("ann@example.c"), kPassword,
         QStringLiteral("AccountFormatIsIncorrect")},
        {"empty password", kAddress, QString(), QStringLiteral("PwdIsRequired")},
        {"three spaces", kAddress, QStringLiteral("   "), QStringLiteral("PwdIsRequired")},
        {"valid", kAddress, kPassword, QString()},
        {"password with spaces kept", kAddress, QStringLiteral(" pw "), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginRecorder recorder;
        // A row that passes leaves its button disabled, so each row gets its own page and its own
        // call count.
        auto page = makePage(recorder);
        page->accountTextField()->setText(c.address);
        page->passwordTextField()->setText(c.password);
        page->clickLogin();
        // Passing the checks hands over the texts unchanged and leaves the button disabled with
        // its busy text until the chain answers. A failed check never reaches the block and leaves
        // the button usable.
        if (c.key.isEmpty()) {
            EXPECT_EQ(recorder.calls, 1);
            EXPECT_EQ(recorder.account, c.address);
            EXPECT_EQ(recorder.password, c.password);
            EXPECT_TRUE(page->errorView()->isHidden());
            EXPECT_FALSE(page->loginButton()->isEnabled());
            EXPECT_EQ(page->loginButton()->text(), QBLocalized(QStringLiteral("Logining")));
        } else {
            EXPECT_EQ(recorder.calls, 0);
            EXPECT_FALSE(page->errorView()->isHidden());
            EXPECT_EQ(page->errorView()->errorTextField()->text(), QBLocalized(c.key));
            // This catches a key with no translation, which would otherwise compare equal to
            // itself in the text check above.
            EXPECT_NE(QBLocalized(c.key), c.key) << "the key has a text";
            EXPECT_GE(page->errorView()->fittingHeight(), QBLoginErrorView::kOneLineHeight);
            EXPECT_EQ(page->errorView()->height(), page->errorView()->fittingHeight());
            EXPECT_TRUE(page->errorView()->errorDescriptionTextField()->text().isEmpty());
            EXPECT_TRUE(page->loginButton()->isEnabled());
        }
    }
}

TEST_F(QBLoginViewControllerTest, ChainFailureShowsItsTextPlainAndEnablesTheButtonAgain) {
    LoginRecorder recorder;
    auto page = makePage(recorder);
    page->accountTextField()->setText(kAddress);
    page->passwordTextField()->setText(kPassword);
    page->clickLogin();
    ASSERT_FALSE(page->loginButton()->isEnabled());

    // Server text is shown as it is, never as markup.
    const QString serverText = QStringLiteral("<b>Mailbox</b> refused the login");
    // The strip gets a localized headline and the text of the error below it, so it needs at least
    // the height of two lines.
    page->loginFailWithError(QBError(QStringLiteral("com.quillbox.error.mail"), 5, serverText));
    EXPECT_FALSE(page->errorView()->isHidden());
    EXPECT_EQ(page->errorView()->errorTextField()->text(),
              QBLocalized(QStringLiteral("AccountOrPwdIsWrongTryAgain")));
    EXPECT_EQ(page->errorView()->errorDescriptionTextField()->text(), serverText);
    EXPECT_EQ(page->errorView()->errorDescriptionTextField()->textFormat(), Qt::PlainText);
    EXPECT_GE(page->errorView()->height(), QBLoginErrorView::kTwoLineHeight);
    EXPECT_TRUE(page->loginButton()->isEnabled());
    EXPECT_EQ(page->loginButton()->text(), QBLocalized(QStringLiteral("Login")));

    // Typing into any field hides the strip.
    QTest::keyClick(page->passwordTextField(), Qt::Key_X);
    EXPECT_TRUE(page->errorView()->isHidden());
}

// The same valid input is in place for both keys, so the difference comes only from the field that
// has the focus.
TEST_F(QBLoginViewControllerTest, ReturnInTheAddressNeverLogsInReturnInAPasswordFieldDoes) {
    LoginRecorder recorder;
    auto page = makePage(recorder);
    page->accountTextField()->setText(kAddress);
    page->passwordTextField()->setText(kPassword);
    QTest::keyClick(page->accountTextField(), Qt::Key_Return);
    EXPECT_EQ(recorder.calls, 0);
    QTest::keyClick(page->passwordTextField(), Qt::Key_Return);
    EXPECT_EQ(recorder.calls, 1);
}

// A click on a switch leaves the keyboard on it: Return (or Enter) there still logs in, as it
// does in the password field, and Space still only toggles.
TEST_F(QBLoginViewControllerTest, ReturnOnASwitchJustTickedLogsIn) {
    const struct {
        const char* what;
        // The box is fetched through a function because each row builds a new page, and the widget
        // does not exist when the table is made.
        std::function<QCheckBox*(QBLoginViewController&)> box;
        Qt::Key key;
    } cases[] = {
        {"remember, Return", [](auto& page) { return page.remenberPasswordButton(); },
         Qt::Key_Return},
        {"auto login, Enter", [](auto& page) { return page.autoLoginButton(); }, Qt::Key_Enter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginRecorder recorder;
        auto page = makePage(recorder);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
        page->accountTextField()->setText(kAddress);
        page->passwordTextField()->setText(kPassword);
        QCheckBox* box = c.box(*page);
        ASSERT_TRUE(box->isEnabled());
        const bool before = box->isChecked();
        // The click goes to the left end of the check box, where the mark is. The middle of a wide
        // check box can lie beyond its label, where a click does nothing.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_NE(box->isChecked(), before);
        // Space undoes the click, so the state is back at before, and the last check can show that
        // Return did not toggle the box.
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_EQ(box->isChecked(), before);
        EXPECT_EQ(recorder.calls, 0);
        QTest::keyClick(box, c.key);
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_EQ(recorder.account, kAddress);
        EXPECT_EQ(box->isChecked(), before);
    }
}

// Tab and Shift+Tab walk the whole page in its reading order, in either language: the fields,
// the two boxes and Sign In; Space ticks a box, Return on Sign In signs in.
TEST_F(QBLoginViewControllerTest, TabWalksFieldsBoxesAndSignInAndTheKeysSignIn) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        LoginRecorder recorder;
        auto page = makePage(recorder);
        QWidget* window = page->view();
        window->show();
        window->activateWindow();
        // Without an active window, focusWidget() is null and the Tab walk has nothing to compare.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Keys go to the native window instead of a chosen widget, so Qt delivers them to whatever
        // has the focus, as with a real keyboard.
        QWindow* keys = window->windowHandle();
        page->accountTextField()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(QApplication::focusWidget(), kAddress);
        const QList<QWidget*> order = {page->accountTextField(), page->passwordTextField(),
                                       page->remenberPasswordButton(), page->autoLoginButton(),
                                       page->loginButton()};
        // The list starts with the widget that has the focus and gains one entry per press. Five
        // presses give six entries, so the wrap back to the start is checked too.
        const auto walk = [&](Qt::KeyboardModifiers modifiers) {
            QList<QWidget*> reached{QApplication::focusWidget()};
            for (int i = 0; i < order.size(); ++i) {
                QTest::keyClick(keys, Qt::Key_Tab, modifiers);
                reached.append(QApplication::focusWidget());
            }
            return reached;
        };
        EXPECT_EQ(walk(Qt::NoModifier), order + QList<QWidget*>{order.first()});
        // Backwards from the address the walk meets Sign In, automatic login, remember, password
        // and then the address again. That is the reversed order with the address put in front.
        QList<QWidget*> backwards(order.rbegin(), order.rend());
        backwards.prepend(order.first());
        EXPECT_EQ(walk(Qt::ShiftModifier), backwards);

        // Type the password, Tab to "Remember password", tick it with Space, Tab on to Sign In
        // and press Return.
        QTest::keyClick(keys, Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), kPassword);
        QTest::keyClick(keys, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), page->remenberPasswordButton());
        ASSERT_FALSE(page->remenberPasswordButton()->isChecked());
        QBTest::saveSnapshot(window, QStringLiteral("login-keys-remember-focused-") +
                                         QString::fromLatin1(language));
        QTest::keyClick(keys, Qt::Key_Space);
        EXPECT_TRUE(page->remenberPasswordButton()->isChecked());
        EXPECT_TRUE(home->defaults->value(QBLoginViewController::kRememberPasswordKey).toBool());
        // Two Tabs are needed, because the automatic login box lies between the remember box and
        // Sign In.
        QTest::keyClick(keys, Qt::Key_Tab);
        QTest::keyClick(keys, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), page->loginButton());
        QBTest::saveSnapshot(window, QStringLiteral("login-keys-sign-in-focused-") +
                                         QString::fromLatin1(language));
        QTest::keyClick(keys, Qt::Key_Return);
        // Pressed as Space presses it: the click comes when the button comes up again.
        EXPECT_TRUE(QBTest::waitUntil([&] { return recorder.calls == 1; }));
        EXPECT_EQ(recorder.account, kAddress);
        EXPECT_EQ(recorder.password, kPassword);
        // The defaults are shared by both languages; a stored tick would make the second pass
        // start with the box checked and fail its ASSERT_FALSE.
        home->defaults->remove(QBLoginViewController::kRememberPasswordKey);
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}

// Four pages follow one another on the same installation, and each block depends on the defaults
// and passwords the one before it left behind.
TEST_F(QBLoginViewControllerTest, SwitchesAndLastAccountAcrossTwoStarts) {
    home->storeAccount(kAddress, kPassword);
    {
        LoginRecorder recorder;
        auto page = makePage(recorder);
        // An account is stored, but the defaults name no last account yet, so the page has nothing
        // to fill in.
        EXPECT_TRUE(page->accountTextField()->text().isEmpty());
        EXPECT_FALSE(page->remenberPasswordButton()->isChecked());
        EXPECT_FALSE(page->autoLoginButton()->isChecked());
        // Automatic login turns remembering on with it.
        page->autoLoginButton()->click();
        EXPECT_TRUE(page->remenberPasswordButton()->isChecked());
        EXPECT_TRUE(home->defaults->value(QBLoginViewController::kAutoLoginKey).toBool());
        EXPECT_TRUE(home->defaults->value(QBLoginViewController::kRememberPasswordKey).toBool());
        page->accountTextField()->setText(kAddress);
        page->passwordTextField()->setText(kPassword);
        page->clickLogin();
        ASSERT_EQ(recorder.calls, 1);
        // The test answers for the chain. This call makes the account current, writes its address
        // as the last one and, with remembering on, keeps its password.
        page->loginSuccess();
        ASSERT_TRUE(home->users.currentAccount());
        EXPECT_EQ(home->users.currentAccount()->email(), kAddress);
        EXPECT_EQ(home->defaults->value(QBLoginViewController::kLastAccountEmailKey).toString(),
                  kAddress);
        EXPECT_EQ(home->storedPassword(kAddress), kPassword);
    }
    home->restart();
    {
        // The second start fills both fields and signs in by itself.
        LoginRecorder recorder;
        // makePage alone is enough for the sign-in to happen; nothing is clicked in this block.
        auto page = makePage(recorder);
        EXPECT_EQ(page->accountTextField()->text(), kAddress);
        EXPECT_EQ(page->passwordTextField()->text(), kPassword);
        EXPECT_TRUE(page->autoLoginButton()->isChecked());
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_EQ(recorder.password, kPassword);
    }
    // After a logout it fills them and waits.
    home->defaults->setValue(QBLoginViewController::kManualQuitKey, true);
    home->restart();
    {
        LoginRecorder recorder;
        auto page = makePage(recorder);
        EXPECT_EQ(page->passwordTextField()->text(), kPassword);
        EXPECT_EQ(recorder.calls, 0);
        // Remember off takes automatic login with it.
        page->remenberPasswordButton()->click();
        EXPECT_FALSE(page->autoLoginButton()->isChecked());
        EXPECT_FALSE(home->defaults->value(QBLoginViewController::kAutoLoginKey).toBool());
        EXPECT_FALSE(home->defaults->value(QBLoginViewController::kRememberPasswordKey).toBool());
        page->clickLogin();
        ASSERT_EQ(recorder.calls, 1);
        page->loginSuccess();
        // Without remembering, the signed-in account's password is kept nowhere.
        EXPECT_FALSE(home->storedPassword(kAddress).has_value());
        // The password could survive in two places, the password store and the account row, so
        // both are checked.
        EXPECT_TRUE(home->installation.manager()->accountWithEmail(kAddress)->password().isEmpty());
    }
    // The address is still remembered with both switches off; only the password and the automatic
    // sign-in are gone.
    home->restart();
    {
        LoginRecorder recorder;
        auto page = makePage(recorder);
        EXPECT_EQ(page->accountTextField()->text(), kAddress);
        EXPECT_TRUE(page->passwordTextField()->text().isEmpty());
        EXPECT_FALSE(page->remenberPasswordButton()->isChecked());
        EXPECT_EQ(recorder.calls, 0);
    }
}

TEST_F(QBLoginViewControllerTest, AScreenReadersToggleOfTheSwitchesIsKeptLikeAClick) {
    LoginRecorder recorder;
    auto page = makePage(recorder);
    // What a screen reader does: the box's accessible toggle action, which does not click.
    const auto toggle = [](QCheckBox* box) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        // An ASSERT in a lambda leaves only the lambda, so the calls below are wrapped in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    const auto stored = [&](const QString& key) { return home->defaults->value(key).toBool(); };
    // Switching on automatic login this way must bring remembering with it and store both flags,
    // so the page has to react to the change of state and not only to clicks.
    ASSERT_NO_FATAL_FAILURE(toggle(page->autoLoginButton()));
    EXPECT_TRUE(page->autoLoginButton()->isChecked());
    EXPECT_TRUE(page->remenberPasswordButton()->isChecked());
    EXPECT_TRUE(stored(QBLoginViewController::kAutoLoginKey));
    EXPECT_TRUE(stored(QBLoginViewController::kRememberPasswordKey));
    ASSERT_NO_FATAL_FAILURE(toggle(page->remenberPasswordButton()));
    EXPECT_FALSE(page->autoLoginButton()->isChecked());
    EXPECT_FALSE(stored(QBLoginViewController::kAutoLoginKey));
    EXPECT_FALSE(stored(QBLoginViewController::kRememberPasswordKey));
}

TEST_F(QBLoginViewControllerTest, TheTypedAddressFindsItsAccountWhateverItsLetterCase) {
    struct Case {
        const char* name;
        QString typed;
    };
    const Case cases[] = {
        {"as stored", kAddress},
        {"with capitals", QStringLiteral("Ann@Example.COM")},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has an installation of its own under a numbered name, so the account one row
        // made current cannot help the next.
        QBLoginTestInstallation install(QStringLiteral("login-page-case-%1").arg(index++));
        install.storeAccount(kAddress, kPassword);
        LoginRecorder recorder;
        QBLoginViewController page(install.pageDependencies());
        page.setLoginBlock(recorder.block());
        page.view()->resize(320, 460);
        page.accountTextField()->setText(c.typed);
        page.passwordTextField()->setText(kPassword);
        page.clickLogin();
        ASSERT_EQ(recorder.calls, 1);
        page.loginSuccess();
        ASSERT_TRUE(install.users.currentAccount());
        EXPECT_EQ(install.users.currentAccount()->email(), kAddress);
        EXPECT_EQ(install.defaults->value(QBLoginViewController::kLastAccountEmailKey).toString(),
                  kAddress);
        // "Remember password" is off: the signed-in account's password is kept nowhere.
        EXPECT_FALSE(install.storedPassword(kAddress).has_value());
        // The next start finds the last account again.
        install.restart();
        LoginRecorder again;
        QBLoginViewController next(install.pageDependencies());
        next.setLoginBlock(again.block());
        // Asking for the view is what fills the fields; no click or size is needed for that.
        next.view();
        EXPECT_EQ(next.accountTextField()->text(), kAddress);
    }
}

TEST_F(QBLoginViewControllerTest, AKeyringThatKeepsNothingLeavesThePasswordInMemoryAndSaysSoOnce) {
    struct Case {
        const char* name;
        bool refusing;  // else: no keyring at all
    };
    const Case cases[] = {{"no keyring", false}, {"keyring locked or refusing", true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBLoginTestInstallation install(QStringLiteral("login-page-keyring-%1").arg(index++));
        // The two settings exclude each other: the first row has a store that is not available,
        // the second a store that is available but refuses.
        install.installation.store->setUnavailable(!c.refusing);
        install.installation.store->setRefusing(c.refusing);
        const QString password = QStringLiteral("Held-In-Memory-Only-9c2e");
        // As the chain stores it: the row is written, the keyring keeps nothing.
        install.storeAccount(kAddress, password);
        // Both sign-ins run on the same installation with no restart between them, so they belong
        // to one run even though each has a new page.
        for (int signIn = 0; signIn < 2; ++signIn) {
            SCOPED_TRACE(signIn);
            LoginRecorder recorder;
            QBLoginViewController page(install.pageDependencies());
            page.setLoginBlock(recorder.block());
            page.view()->resize(320, 460);
            // A keyring that runs but refuses still offers to remember; none at all does not.
            EXPECT_EQ(page.remenberPasswordButton()->isEnabled(), c.refusing);
            if (c.refusing) {
                page.remenberPasswordButton()->click();
            }
            // The capitals make sure the held password is found by the same case-insensitive match
            // as the account.
            page.accountTextField()->setText(QStringLiteral("ANN@example.com"));
            page.passwordTextField()->setText(password);
            page.clickLogin();
            ASSERT_EQ(recorder.calls, 1);
            page.loginSuccess();
            const auto current = install.users.currentAccount();
            ASSERT_TRUE(current);
            EXPECT_EQ(current->email(), kAddress);
            // The password can still be used for this run, although nothing has written it
            // anywhere.
            EXPECT_EQ(current->password(), password);
            EXPECT_TRUE(page.isPasswordHeldForThisRunOnly());
            // Said once in a run: at the first sign-in only.
            EXPECT_EQ(page.takePasswordNotRememberedNotice(),
                      signIn == 0 ? QBLocalized(QBLoginViewController::kPasswordNotRememberedKey)
                                  : QString());
            // Taking the notice uses it up, so a second call on the same page gets an empty text.
            EXPECT_TRUE(page.takePasswordNotRememberedNotice().isEmpty());
        }
        // Nothing in the clear: not in the database, not in the defaults file.
        EXPECT_FALSE(QBAccountTestDatabase::fileBytes(install.installation.database.path)
                         .contains(password.toUtf8()));
        QFile defaultsFile(install.defaultsPath);
        ASSERT_TRUE(defaultsFile.open(QIODevice::ReadOnly));
        EXPECT_FALSE(defaultsFile.readAll().contains(password.toUtf8()));
        EXPECT_FALSE(install.installation.store->peek(kAddress).has_value());
    }
}

// Either switch alone is enough to fill the password. The manual quit flag keeps the page from
// signing in by itself, so the filled fields can be looked at.
TEST_F(QBLoginViewControllerTest, AutoLoginWithoutRememberInTheDefaultsStillFillsThePassword) {
    home->storeAccount(kAddress, kPassword);
    home->defaults->setValue(QBLoginViewController::kLastAccountEmailKey, kAddress);
    home->defaults->setValue(QBLoginViewController::kAutoLoginKey, true);
    home->defaults->setValue(QBLoginViewController::kRememberPasswordKey, false);
    home->defaults->setValue(QBLoginViewController::kManualQuitKey, true);
    LoginRecorder recorder;
    auto page = makePage(recorder);
    EXPECT_TRUE(page->autoLoginButton()->isChecked());
    EXPECT_FALSE(page->remenberPasswordButton()->isChecked());
    EXPECT_EQ(page->passwordTextField()->text(), kPassword);
}

// With no last account the address stays empty, and the automatic attempt made while the view is
// built ends at the same local check as a click would.
TEST_F(QBLoginViewControllerTest, AutoLoginWithoutALastAccountStopsAtTheAddressCheck) {
    home->defaults->setValue(QBLoginViewController::kAutoLoginKey, true);
    LoginRecorder recorder;
    auto page = makePage(recorder);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(page->errorView()->errorTextField()->text(),
              QBLocalized(QStringLiteral("AccountIsRequired")));
}

TEST_F(QBLoginViewControllerTest, ShowPasswordButtonOnlyAfterTheUserEmptiesTheField) {
    LoginRecorder recorder;
    auto page = makePage(recorder);
    page->view()->show();
    QBSecureTextField* field = page->passwordTextField();
    EXPECT_TRUE(page->showPasswordButton()->isHidden());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ab"));
    // Two typed characters count as one edit here, so this is not a count of keys.
    EXPECT_EQ(page->passwordTextFieldEditCount(), 1);
    EXPECT_TRUE(page->showPasswordButton()->isHidden());
    // The clear field holds nothing while the password is masked.
    EXPECT_TRUE(page->showPasswordTextField()->text().isEmpty());
    // Two presses remove both letters; the button appears once the user has emptied the field and
    // stays for what is typed next.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(page->showPasswordButton()->isHidden());
    QTest::keyClicks(field, QStringLiteral("xy"));
    // Showing swaps the two fields: the masked one is hidden and the other takes over its text.
    page->clickShowPassword();
    EXPECT_FALSE(page->showPasswordTextField()->isHidden());
    EXPECT_TRUE(field->isHidden());
    EXPECT_EQ(page->showPasswordTextField()->text(), QStringLiteral("xy"));
}

namespace {

// What an accessibility client reads of a field: its value and its whole text.
QString accessibleValue(QWidget* field) {
    // Value and text are joined, so one contains() on the result covers both ways a client could
    // read the password. A field with no accessible interface gives a marker text instead.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
    if (node == nullptr) {
        return QStringLiteral("<none>");
    }
    QString read = node->text(QAccessible::Value);
    if (QAccessibleTextInterface* text = node->textInterface()) {
        read += text->text(0, text->characterCount());
    }
    return read;
}

}  // namespace

TEST_F(QBLoginViewControllerTest, ThePasswordIsReadableOverAccessibilityOnlyWhileShownInClear) {
    home->storeAccount(kAddress, kPassword);
    home->defaults->setValue(QBLoginViewController::kLastAccountEmailKey, kAddress);
    home->defaults->setValue(QBLoginViewController::kRememberPasswordKey, true);
    LoginRecorder recorder;
    auto page = makePage(recorder);
    page->view()->show();
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->view()->windowHandle()->isExposed(); }));
    QBSecureTextField* masked = page->passwordTextField();
    QBTextField* clear = page->showPasswordTextField();
    // Filled from the remembered account.
    ASSERT_EQ(masked->text(), kPassword);

    // The steps run in order on one page, and each starts from the state the last one left; shown
    // says whether the clear field should hold the password afterwards.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool shown;
    };
    const Step steps[] = {
        {"remembered", [] {}, false},
        {"shown", [&] { page->clickShowPassword(); }, true},
        {"typed while shown",
         [&] {
             clear->setFocus();
             // The cursor is moved to the end first, so the 9 is appended and the password becomes
             // "s3cret pw9".
             clear->end(false);
             QTest::keyClicks(clear, QStringLiteral("9"));
         },
         true},
        {"masked again", [&] { page->clickShowPassword(); }, false},
        {"shown, then signed in with the window hidden",
         [&] {
             page->clickShowPassword();
             // The window is hidden before the success is reported, so masking the password again
             // must not depend on the page being visible.
             page->view()->hide();
             page->loginSuccess();
         },
         false},
    };
    QString password = kPassword;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Only this step changes the expected text, and the longer password holds for the steps
        // after it.
        if (QString(QLatin1String(step.name)) == QStringLiteral("typed while shown")) {
            password += QStringLiteral("9");
        }
        // The masked field keeps the full password in every step, also while the clear one is used
        // for typing, so the two must be kept equal.
        EXPECT_EQ(masked->text(), password);
        EXPECT_EQ(masked->echoMode(), QLineEdit::Password);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(masked);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::EditableText);
        EXPECT_TRUE(node->state().passwordEdit);
        // The changed password still begins with kPassword, so this one search also catches the
        // longer text.
        EXPECT_FALSE(accessibleValue(masked).contains(kPassword));
        if (step.shown) {
            EXPECT_EQ(clear->text(), password);
        } else {
            EXPECT_TRUE(clear->text().isEmpty());
            EXPECT_FALSE(accessibleValue(clear).contains(kPassword));
        }
    }
}

// A screen reader hears every control of the page by name, in both languages: the fields by
// their placeholders, the picture buttons by what they do and the logo as the application.
TEST_F(QBLoginViewControllerTest, EveryControlHasAnAccessibleName) {
    // The stored account gives the history list a row, without which the wait for row 0 below
    // would fail.
    home->storeAccount(kAddress, kPassword);
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        LoginRecorder recorder;
        auto page = makePage(recorder);
        page->view()->show();
        ASSERT_TRUE(QBTest::waitUntil([&] { return page->view()->windowHandle()->isExposed(); }));
        // The button is hidden until the user empties the password field, so it is shown by hand
        // to be part of the tree that is checked.
        page->showPasswordButton()->show();
        page->clickHistory();
        ASSERT_TRUE(page->isHistoryOpen());
        // The row view is not relied on right after opening, so the test waits until the list has
        // made it before the tree is read.
        ASSERT_TRUE(QBTest::waitUntil(
            [&] { return page->historyVC()->tableView()->viewAtRow(0) != nullptr; }));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));
        // This exchanges the masked field for the clear one, so the second check covers the
        // control that was hidden in the first.
        page->clickShowPassword();
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));

        // The page's one picture outside the history list (whose rows have check marks).
        QLabel* logo = nullptr;
        for (QLabel* label : page->view()->findChildren<QLabel*>()) {
            // The check marks of the history rows are labels with pictures too, so labels inside
            // the history view are left out.
            if (!label->pixmap().isNull() && !page->historyVC()->view()->isAncestorOf(label)) {
                logo = label;
            }
        }
        ASSERT_NE(logo, nullptr);
        // Both password fields share one placeholder key, because to the user they are the same
        // field in two forms.
        const std::pair<QWidget*, const char*> named[] = {
            {logo, "QuillBox"},
            {page->accountTextField(), "LoginAccountPlaceholder"},
            {page->passwordTextField(), "LoginPasswordPlaceholder"},
            {page->showPasswordTextField(), "LoginPasswordPlaceholder"},
            {page->historyLoginAccountButton(), "PM_Login_History"},
            {page->showPasswordButton(), "PM_Login_ShowPassword"},
        };
        for (const auto& [widget, key] : named) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(node, nullptr) << key;
            EXPECT_EQ(node->text(QAccessible::Name), QBLocalized(QString::fromLatin1(key))) << key;
        }
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}
