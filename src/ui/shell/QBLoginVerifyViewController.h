#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBTextView.h"

class QBAccountManager;
class QTextCharFormat;
class QTextDocument;

// The login window's mailbox verification page: tells the user a verification mail was sent,
// opens the mailbox's web mail, asks the server whether the mailbox is verified now (storing
// the account as verified and telling the login container when it is) and has the mail sent
// again. Main thread only; the account manager reports there.
class QBLoginVerifyViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using AuthComplete = std::function<void()>;
    // Shows a HUD of that type over the widget's window (ZRHudAlert by default).
    using Alert = std::function<void(QWidget* window, int type, const QString& message)>;
    // Opens an address in the default browser (QDesktopServices by default).
    using UrlOpener = std::function<bool(const QUrl&)>;

    // Link values carried in the texts.
    static inline const QString kVerifyLink = QStringLiteral("Verify");
    static inline const QString kResendLink = QStringLiteral("Resend");
    static inline const QString kWebMailFormat = QStringLiteral("http://mail.%1");
    static inline const QString kLinkColor = QStringLiteral("0x4284D9");

    // Geometry, in points.
    static constexpr int kTitleTop = 60;
    static constexpr int kTitleHeight = 70;
    static constexpr int kSideInset = 30;
    static constexpr int kButtonGap = 10;
    static constexpr int kButtonHeight = 40;
    static constexpr int kParagraphGap = 30;
    static constexpr double kTitleFontSize = 15;
    static constexpr double kButtonFontSize = 15;
    static constexpr int kButtonCornerRadius = 3;
    static constexpr double kSentenceFontSize = 14;
    static constexpr double kLinkFontSize = 13;

    explicit QBLoginVerifyViewController(QObject* parent = nullptr);
    ~QBLoginVerifyViewController() override;

    // The address being verified; set by the container before the page is used.
    const QString& mail() const { return m_mail; }
    void setMail(const QString& mail) { m_mail = mail; }
    // Called each time the server reports the mailbox verified.
    void setAuthCompleteBlock(AuthComplete block) { m_authCompleteBlock = std::move(block); }

    // The server calls and the stored account go through this manager (the shared one unless
    // set); it must outlive the page's requests.
    void setAccountManager(QBAccountManager* manager) { m_accountManager = manager; }
    void setAlert(Alert alert) { m_alert = std::move(alert); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    // Null until the view is loaded.
    QBHandCursorButton* loginButton() const { return m_loginButton; }
    QBTextView* titleTextView() const { return m_titleTextView; }
    QBTextView* verifyTextView() const { return m_verifyTextView; }
    QBTextView* resendTextView() const { return m_resendTextView; }
    // The links' own buttons: laid over each link, reached by Tab and by a screen reader (named
    // by the link's text, pressed as a button); pressing one runs the link's action.
    QBHandCursorButton* verifyLinkButton() const { return m_verifyLinkButton; }
    QBHandCursorButton* resendLinkButton() const { return m_resendLinkButton; }

    // Opens the web mail of the address's domain.
    void login();
    // Asks the server whether the mailbox is verified.
    void verify();
    // Asks the server to send the verification mail again.
    void resend();

    // "http://mail." and the whole domain of the address (after its last "@").
    static QUrl webMailUrlWithMail(const QString& mail);
    // The look of link text in both link views.
    static QTextCharFormat generateLinkDict();
    // Replaces the document's content by N (14-point, black), then " L" as a link to the
    // identifier.
    static void generateLinkWithNormalString(QTextDocument* document, const QString& normal,
                                             const QString& link, const QString& identifier);
    // Link dispatch: a text link runs its action ("Verify", "Resend"; others nothing) and is
    // handled; any other link value is left to the text view.
    bool textViewClickedOnLink(QBTextView* textView, const QVariant& link, int index);

    // The height of the view's text laid out at that width.
    static int laidOutHeight(const QBTextView* textView, int width);
    // Where the text from start to end lies in the view laid out at that width (the box around
    // it when it wraps), in the view's coordinates.
    static QRect laidOutRect(const QBTextView* textView, int width, int start, int end);

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPage();
    QBHandCursorButton* makeLinkButton(const QString& title, const QString& identifier);
    // Lays the button over the link, the last text of the view.
    void placeLinkButton(QBTextView* textView, QBHandCursorButton* button);
    void showAlert(int type, const QString& key);
    QBAccountManager& accountManager() const;

    QString m_mail;
    AuthComplete m_authCompleteBlock;
    QBAccountManager* m_accountManager = nullptr;
    Alert m_alert;
    UrlOpener m_urlOpener;
    QPointer<QBHandCursorButton> m_loginButton;
    QPointer<QBTextView> m_titleTextView;
    QPointer<QBTextView> m_verifyTextView;
    QPointer<QBTextView> m_resendTextView;
    QPointer<QBHandCursorButton> m_verifyLinkButton;
    QPointer<QBHandCursorButton> m_resendLinkButton;
};
