/*
 * Asks the user to confirm a mailbox and offers three ways on: open the web mail, check the
 * status, or send the mail again. viewDidLoad builds the texts and buttons, and layoutPage stacks
 * them by measured height. Each link exists twice, as anchored text and as a clear button laid
 * over it; the mouse filter and the button both end in textViewClickedOnLink, which picks verify
 * or resend. Both requests answer through callbacks that touch the page only if it still exists. A
 * confirmed status is written to the stored account before the completion block runs.
 */
#include "ui/shell/QBLoginVerifyViewController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScopedPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

#include "accounts/QBAccountManager.h"
#include "foundation/QBColor.h"
#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

const QString kStatusKey = QStringLiteral("status");

QFont systemFont(double pointSize) {
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    return font;
}

// Text views that take the size the page gives them, wrapping at their width.
QBTextView* makeTextView(bool selectable) {
    auto* view = new QBTextView();
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Neither choice lets the view act on links itself; the page does that in eventFilter.
    view->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    return view;
}

}  // namespace

QBLoginVerifyViewController::QBLoginVerifyViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBLoginVerifyViewController::~QBLoginVerifyViewController() = default;

QBAccountManager& QBLoginVerifyViewController::accountManager() const {
    return m_accountManager ? *m_accountManager : QBAccountManager::shared();
}

void QBLoginVerifyViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* page = view();

    m_titleTextView = makeTextView(false);
    m_titleTextView->setFont(systemFont(kTitleFontSize));

    m_loginButton = new QBHandCursorButton(QBLocalized(QStringLiteral("LoginMailAndVerify")));
    m_loginButton->setFont(systemFont(kButtonFontSize));
    m_loginButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                       " border-radius: %2px; }")
            .arg(QBColor::colorWithHexString(kLinkColor).name())
            .arg(kButtonCornerRadius));
    connect(m_loginButton, &QPushButton::clicked, this, [this] { login(); });
    m_loginButton->setParent(page);

    m_verifyTextView = makeTextView(true);
    m_resendTextView = makeTextView(true);
    for (QBTextView* link : {m_verifyTextView.data(), m_resendTextView.data()}) {
        // The page follows the pointer over the links and takes their clicks.
        link->viewport()->setMouseTracking(true);
        link->viewport()->installEventFilter(this);
    }
    for (QBTextView* text :
         {m_titleTextView.data(), m_verifyTextView.data(), m_resendTextView.data()}) {
        text->setParent(page);
    }

    m_titleTextView->setText(QBLocalized(QStringLiteral("VerifyAlreadySendPleaseCheck")));
    generateLinkWithNormalString(m_verifyTextView->document(),
                                 QBLocalized(QStringLiteral("VerifyNotCompletedAuto")),
                                 QBLocalized(QStringLiteral("IHaveCertified")), kVerifyLink);
    generateLinkWithNormalString(m_resendTextView->document(),
                                 QBLocalized(QStringLiteral("InboxNotReceived")),
                                 QBLocalized(QStringLiteral("ResendMail")), kResendLink);
    // The titles must equal the link texts inserted above, as placeLinkButton uses the title's
    // length to find the link.
    m_verifyLinkButton = makeLinkButton(QBLocalized(QStringLiteral("IHaveCertified")), kVerifyLink);
    m_resendLinkButton = makeLinkButton(QBLocalized(QStringLiteral("ResendMail")), kResendLink);
    QWidget::setTabOrder(m_loginButton, m_verifyLinkButton);
    QWidget::setTabOrder(m_verifyLinkButton, m_resendLinkButton);

    layoutPage();
}

// Gives a link a real button, so that it can be reached by keyboard and by accessibility tools. A
// click takes the same route as a click on the text, with no view and index 0, which
// textViewClickedOnLink does not use. The lambda keeps its own copy of the identifier.
QBHandCursorButton* QBLoginVerifyViewController::makeLinkButton(const QString& title,
                                                                const QString& identifier) {
    // Clear over the link's text, which stays what is seen; a frame shows the keyboard focus.
    auto* button = new QBHandCursorButton(view());
    button->setAccessibleName(title);
    button->setToolTip(title);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                         " QPushButton:focus { border: 1px solid %1;"
                                         " border-radius: 2px; }")
                              .arg(QBColor::colorWithHexString(kLinkColor).name()));
    connect(button, &QAbstractButton::clicked, this,
            [this, identifier] { textViewClickedOnLink(nullptr, identifier, 0); });
    return button;
}

// Finds the box around the characters from start up to, but not including, end, in the document's
// coordinates. Each character is measured on its own line and the boxes are united, so a link that
// wraps over two lines gets one box around both. A missing view or an empty range gives an empty
// rectangle.
QRect QBLoginVerifyViewController::laidOutRect(const QBTextView* textView, int width, int start,
                                               int end) {
    if (textView == nullptr || end <= start) {
        return {};
    }
    QScopedPointer<QTextDocument> copy(textView->document()->clone());
    // The clone is wrapped at the given width, which leaves the shown document alone. It takes the
    // view's font because text without a size of its own depends on it.
    copy->setDefaultFont(textView->font());
    copy->setTextWidth(std::max(width, 0));
    // Lays the document out.
    (void)copy->size();
    QRectF box;
    for (int position = start; position < end; ++position) {
        const QTextBlock block = copy->findBlock(position);
        const QTextLayout* layout = block.layout();
        if (layout == nullptr) {
            continue;
        }
        // Text layouts count from the start of their block: in a block starting at 50, position 53
        // is 3.
        const int inBlock = position - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid()) {
            continue;
        }
        const qreal left = line.cursorToX(inBlock);
        const qreal right = line.cursorToX(inBlock + 1);
        // In right-to-left text the next cursor stop lies to the left: stops at 80 and 72 give a
        // box at 72 that is 8 wide. The layout's position moves it from block to document
        // coordinates.
        const QRectF character(layout->position().x() + std::min(left, right),
                               layout->position().y() + line.y(), std::abs(right - left),
                               line.height());
        box = box.isNull() ? character : box.united(character);
    }
    // Rounds outwards, so a box from 10.4 to 52.2 covers 10 to 53.
    return box.toAlignedRect();
}

void QBLoginVerifyViewController::placeLinkButton(QBTextView* textView,
                                                  QBHandCursorButton* button) {
    if (textView == nullptr || button == nullptr) {
        return;
    }
    // The link is the view's last text, after its sentence and a space.
    QTextCursor end(textView->document());
    end.movePosition(QTextCursor::End);
    const QString linkText = button->accessibleName();
    const int last = end.position();
    // A sentence of 20 characters, a space and a link of 8 end at 29, so the range is 21 to 29 and
    // leaves the space out.
    const QRect link =
        laidOutRect(textView, textView->width(), last - static_cast<int>(linkText.size()), last);
    // The box is relative to the text view, while the button is a child of the page, so the view's
    // corner is added.
    button->setGeometry(link.translated(textView->geometry().topLeft()));
    // Keeps the button above the text view, which would otherwise cover it and take its clicks.
    button->raise();
}

int QBLoginVerifyViewController::laidOutHeight(const QBTextView* textView, int width) {
    if (textView == nullptr) {
        return 0;
    }
    // A copy, so measuring never disturbs the view's own layout.
    QScopedPointer<QTextDocument> copy(textView->document()->clone());
    copy->setDefaultFont(textView->font());
    // A negative text width would tell the document not to wrap at all, so it is raised to 0.
    copy->setTextWidth(std::max(width, 0));
    // Rounded up so that a height of 41.2 becomes 42 and the last line is not cut.
    return static_cast<int>(std::ceil(copy->size().height()));
}

// Works from top to bottom, as each top is found from the height of what stands above it, and
// places the link buttons last because they follow the geometry of the text views.
void QBLoginVerifyViewController::layoutPage() {
    QWidget* page = view();
    if (!m_titleTextView || !m_loginButton || !m_verifyTextView || !m_resendTextView) {
        return;
    }
    const int w = std::max(page->width() - 2 * kSideInset, 0);
    m_titleTextView->setGeometry(kSideInset, kTitleTop, w, kTitleHeight);
    // The button follows the title's measured height, not kTitleHeight, so it moves down when the
    // title wraps.
    const int buttonTop = kTitleTop + laidOutHeight(m_titleTextView, w) + kButtonGap;
    m_loginButton->setGeometry(kSideInset, buttonTop, w, kButtonHeight);
    const int verifyTop = buttonTop + kButtonHeight + kParagraphGap;
    const int verifyHeight = laidOutHeight(m_verifyTextView, w);
    m_verifyTextView->setGeometry(kSideInset, verifyTop, w, verifyHeight);
    const int resendTop = verifyTop + verifyHeight + kParagraphGap;
    m_resendTextView->setGeometry(kSideInset, resendTop, w, laidOutHeight(m_resendTextView, w));
    placeLinkButton(m_verifyTextView, m_verifyLinkButton);
    placeLinkButton(m_resendTextView, m_resendLinkButton);
}

void QBLoginVerifyViewController::viewDidLayout() {
    layoutPage();
}

bool QBLoginVerifyViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease) {
        return QBBaseViewController::eventFilter(watched, event);
    }
    // Only mouse events reach here, never while a view is being destroyed.
    auto* link = qobject_cast<QBTextView*>(watched->parent());
    // The watched object must be the viewport itself and not another child of the text view, and
    // the view must be one of the two with links.
    if (link == nullptr || link->viewport() != watched ||
        (link != m_verifyTextView.data() && link != m_resendTextView.data())) {
        return QBBaseViewController::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const QString anchor = link->anchorAt(at);
    if (event->type() == QEvent::MouseMove) {
        link->viewport()->setCursor(anchor.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        // False lets the view handle the move too, which text selection by dragging needs.
        return false;
    }
    // A drag that selected text is a selection, not a click.
    if (mouse->button() == Qt::LeftButton && !anchor.isEmpty() &&
        !link->textCursor().hasSelection()) {
        return textViewClickedOnLink(link, anchor, link->cursorForPosition(at).position());
    }
    return false;
}

QTextCharFormat QBLoginVerifyViewController::generateLinkDict() {
    QTextCharFormat format;
    format.setForeground(QBColor::colorWithHexString(kLinkColor));
    format.setFontUnderline(false);
    format.setFontPointSize(kLinkFontSize);
    return format;
}

void QBLoginVerifyViewController::generateLinkWithNormalString(QTextDocument* document,
                                                               const QString& normal,
                                                               const QString& link,
                                                               const QString& identifier) {
    document->clear();
    QTextCursor cursor(document);
    QTextCharFormat plain;
    plain.setFontPointSize(kSentenceFontSize);
    plain.setForeground(QColor(Qt::black));
    cursor.insertText(normal, plain);
    QTextCharFormat linkFormat = generateLinkDict();
    // anchorAt later returns this identifier to eventFilter. The space before the link carries the
    // anchor too, so a click there counts as well.
    linkFormat.setAnchor(true);
    linkFormat.setAnchorHref(identifier);
    cursor.insertText(QStringLiteral(" ") + link, linkFormat);
}

// Returns true for every string, even one that matches neither link, and false only for other
// types.
bool QBLoginVerifyViewController::textViewClickedOnLink(QBTextView* /*textView*/,
                                                        const QVariant& link, int /*index*/) {
    if (link.typeId() != QMetaType::QString) {
        return false;
    }
    const QString identifier = link.toString();
    if (identifier == kVerifyLink) {
        verify();
    } else if (identifier == kResendLink) {
        resend();
    }
    return true;
}

QUrl QBLoginVerifyViewController::webMailUrlWithMail(const QString& mail) {
    return QUrl(kWebMailFormat.arg(QBString::mailDomain(mail)));
}

void QBLoginVerifyViewController::login() {
    const QUrl url = webMailUrlWithMail(m_mail);
    if (m_urlOpener) {
        m_urlOpener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void QBLoginVerifyViewController::showAlert(int type, const QString& key) {
    QWidget* window = view();
    if (m_alert) {
        m_alert(window, type, QBLocalized(key));
    } else {
        ZRHudAlert::alertWithWindow(window, type, QBLocalized(key));
    }
}

// Asks for the mailbox's status and treats a failed request and any status other than verified
// alike, with the same alert.
void QBLoginVerifyViewController::verify() {
    QPointer<QBLoginVerifyViewController> self(this);
    QBAccountManager* manager = &accountManager();
    // The address is copied now, so the account updated later is the one that was asked about,
    // even if the page's address has changed by then. The manager is kept as a plain pointer and
    // must outlive the request.
    const QString mail = m_mail;
    manager->asynFetchMailStatusWithMail(
        mail,
        [self, manager, mail](const QJsonObject& reply) {
            if (QBJson::integer(reply.value(kStatusKey)) !=
                static_cast<qint64>(QBAccount::kStatusVerified)) {
                if (self) {
                    self->showAlert(ZRHudAlert::kTypeError, QStringLiteral("AuthFailed"));
                }
                return;
            }
            // The server has the mailbox as verified: so does the stored account, even when
            // the page has gone meanwhile.
            if (const auto account = manager->accountWithEmail(mail)) {
                account->setStatus(QBAccount::kStatusVerified);
                QBError error;
                // A failed store is only logged; the completion block still runs.
                if (!manager->updateAccount(account, &error)) {
                    QB_LOG_ERROR("ui", "the verified account could not be stored: {}",
                                 error.description().toStdString());
                }
            }
            if (self && self->m_authCompleteBlock) {
                // A copy: the container may hand the page a new block while this one runs.
                const AuthComplete block = self->m_authCompleteBlock;
                block();
            }
        },
        [self](const QBError&) {
            if (self) {
                self->showAlert(ZRHudAlert::kTypeError, QStringLiteral("AuthFailed"));
            }
        });
}

// Updates no account itself; the outcome is shown as an alert, and a page that has gone shows
// nothing.
void QBLoginVerifyViewController::resend() {
    QPointer<QBLoginVerifyViewController> self(this);
    accountManager().resendMailAuthWithMail(
        m_mail,
        [self](const QJsonObject&) {
            if (self) {
                self->showAlert(ZRHudAlert::kTypeSuccess, QStringLiteral("MailSentSuccessfully"));
            }
        },
        [self](const QBError&) {
            if (self) {
                self->showAlert(ZRHudAlert::kTypeError, QStringLiteral("MailFailedToSend"));
            }
        });
}
