/*
 * Runs the message input shared by the conversations switched through it: text, tool bar, Send
 * button, quote strip and a multi-select bar that covers the rest. setupConversation stores the
 * outgoing chat's text as a draft before it swaps m_conversation and loads the next chat's draft,
 * so what is typed belongs to the chat open at that moment. User actions pass askGate, which lets
 * them through, refuses with a message, or looks up the group's members and runs the action again.
 * Chosen files wait in one queue and leave in order, with the conversation they were chosen in.
 * Widgets exist once the view is loaded, so entry points that may come earlier call view() first,
 * and asynchronous answers check that the controller still lives.
 */
#include "ui/chat/QBIMConversationInputViewController.h"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QWidget>

#include "contacts/QBContactManager.h"
#include "foundation/QBBackground.h"
#include "foundation/QBError.h"
#include "foundation/QBImageDecoder.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMEmojiViewController.h"
#include "ui/chat/QBIMInputToolView.h"
#include "ui/chat/QBIMMentionMenbersViewController.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBCover.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBScreenCapturer.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBTipAlert.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

// The key of drafts and shake times before the first conversation.
const QString kNoConversationKey = QStringLiteral("0");

// Shows folders and pictures only, whatever the case of the extension.
class QBImageFileFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Folders must stay in the list, or the user could not walk to a picture further down. A
    // folder "trip" and a file "a.PNG" are kept, while "notes.txt" is hidden.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Over a source that is not a file system model there is no path to judge, so the row is
        // kept instead of emptying the list.
        if (files == nullptr) {
            return true;
        }
        const QModelIndex index = files->index(sourceRow, 0, sourceParent);
        // The row and parent are already the source model's own, so the index is built there
        // directly, without mapping it through the proxy.
        return files->isDir(index) || QBIMConversationInputViewController::localUrlIsImage(
                                          QUrl::fromLocalFile(files->filePath(index)));
    }
};

}  // namespace

QBIMConversationInputViewController::QBIMConversationInputViewController(
    QBIMChatEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

// The observers registered in viewDidLoad capture a bare this, so they have to be removed before
// the object goes. A notification posted later would otherwise run on a dead controller.
QBIMConversationInputViewController::~QBIMConversationInputViewController() {
    if (m_environment.data) {
        m_environment.data->notifications().removeObserver(this);
    }
    QBNotificationCenter::shared().removeObserver(this);
    // The two pickers are made without a parent, so nobody else frees them. The panel has the
    // window for parent and may be gone already; the weak pointer then reads null, and deleting
    // null does nothing.
    delete m_emojiVC.data();
    delete m_mentionVC.data();
    delete m_openPanel.data();
}

// Null until the emoji button is first let through; after that the same picker is reused.
QBIMEmojiViewController* QBIMConversationInputViewController::emojiVC() const {
    return m_emojiVC;
}

QBIMMentionMenbersViewController* QBIMConversationInputViewController::mentionVC() const {
    return m_mentionVC;
}

// Null before the first panel and again after it closes, since the panel deletes itself on close
// and the pointer to it is weak.
QFileDialog* QBIMConversationInputViewController::openPanel() const {
    return m_openPanel;
}

// ---- view ----

QWidget* QBIMConversationInputViewController::loadView() {
    // Builds the widgets and nothing that depends on a conversation. Apart from the Send click,
    // the callbacks are connected in viewDidLoad, and positions come from layoutParts.
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("QBIMConversationInputViewController"));
    view->setMinimumHeight(kMinimumHeight);
    view->setMaximumHeight(kMaximumHeight);
    view->resize(400, kMinimumHeight);
    const QColor background = QBThemeManager::sharedManager()
                                  .currentTheme()
                                  ->imConversationStyle()
                                  ->conversationBackground;
    QBViewExtension::setBackgroundColor(view, background);

    // A hairline between the chat above and the input.
    m_topLine = new QWidget(view);
    QBViewExtension::setBackgroundColor(m_topLine, QBViewExtension::bottomLineColor());

    m_toolView = new QBIMInputToolView(view);
    QBViewExtension::setBackgroundColor(m_toolView, background);

    m_intputTextView = new QBInputTextView(view);
    QBViewExtension::setBackgroundColor(m_intputTextView, background);

    m_tipLabel = new QBLabel(view);
    m_tipLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_sendBtn = new QPushButton(QBLocalized(kSendKey), view);
    m_sendBtn->setObjectName(QStringLiteral("QBIMInputSendButton"));
    m_sendBtn->setCursor(Qt::PointingHandCursor);
    // Reached by Tab from the text; a click leaves the keys in the text.
    m_sendBtn->setFocusPolicy(Qt::TabFocus);
    m_sendBtn->setAccessibleName(QBLocalized(kSendKey));
    m_sendBtn->setStyleSheet(QStringLiteral(
        "QPushButton#QBIMInputSendButton { background: #4384d9; color: white; border: none;"
        " border-radius: 5px; font-size: 15px; }"
        "QPushButton#QBIMInputSendButton:hover { background: #3c80d6; }"
        "QPushButton#QBIMInputSendButton:pressed { background: #387cd4; }"
        "QPushButton#QBIMInputSendButton:disabled { background: #c6d8f0; }"
        "QPushButton#QBIMInputSendButton:focus { border: 2px solid #1f4f8f; }"));
    QWidget::setTabOrder(m_intputTextView, m_sendBtn);
    connect(m_sendBtn, &QPushButton::clicked, this, [this] { sendBtnClick(); });

    // Made with the view (hidden above it), so that its owner can reach it before first use.
    m_mergeView = new IMMessageMergeView(view);
    // m_mergeShown is still false here, so the first layout parks the bar above the visible area
    // as well.
    m_mergeView->hide();
    // While it is up, the input under it is out of the keys' and a screen reader's reach.
    QBCover::install(m_mergeView);

    return view;
}

void QBIMConversationInputViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QPointer<QBIMConversationInputViewController> weakSelf(this);
    // Turns a member function into a callback without arguments. The tool bar and the text view
    // keep these callbacks, and a call after the controller has gone does nothing.
    auto guarded = [weakSelf](void (QBIMConversationInputViewController::*action)()) {
        return [weakSelf, action] {
            if (weakSelf) {
                (weakSelf.data()->*action)();
            }
        };
    };
    m_toolView->setClickEmojiBlock(guarded(&QBIMConversationInputViewController::emojiClick));
    m_toolView->setClickJitterBlock(guarded(&QBIMConversationInputViewController::jitterClick));
    m_toolView->setClickImageBlock(guarded(&QBIMConversationInputViewController::imageClick));
    m_toolView->setClickFileBlock(guarded(&QBIMConversationInputViewController::fileClick));
    m_toolView->setClickScreenshotBlock(
        guarded(&QBIMConversationInputViewController::screenshotClick));

    m_intputTextView->setSendMessageBlock(guarded(&QBIMConversationInputViewController::sendMsg));
    m_intputTextView->setFileHandleBlock([weakSelf](const QString& fileUrl) {
        if (weakSelf) {
            // The string is read as a URL, not as a path: sendFileTo turns down what has no file
            // scheme, so a bare "/home/a.txt" would send nothing.
            weakSelf->sendFiles({QUrl(fileUrl)});
        }
    });
    m_intputTextView->setMentionMembersCompleteBlock(
        [weakSelf](QBInputTextView*, int location, int length) {
            if (weakSelf) {
                // The text view reports where the mention sign was typed; whether the member list
                // opens is decided in mentionTriggered.
                weakSelf->mentionTriggered(location, length);
            }
        });
    m_intputTextView->setDeleteStringCompleteBlock([weakSelf](int location, int length) {
        if (weakSelf) {
            weakSelf->invalidateUserAttributedRangeAtRange(location, length);
        }
    });
    m_intputTextView->setMentionMembersHiddenBlock(
        guarded(&QBIMConversationInputViewController::closeMentionPopover));
    // A picture or a file dropped or pasted into the input asks the same as the buttons.
    m_intputTextView->setCanTakeAttachmentBlock([weakSelf](bool isImage) {
        // The text view needs its answer at once, so no action to run again is passed. With
        // members still unknown the answer is no, and the look-up started by askGate serves the
        // next try.
        return weakSelf && weakSelf->mayPass(isImage ? Content::Image : Content::File, false);
    });
    m_intputTextView->setUnreadablePictureBlock([weakSelf](const QString& path) {
        if (weakSelf) {
            weakSelf->tellPictureUnreadable(path);
        }
    });

    ensureMergeView();
    if (m_environment.data) {
        // These notifications are posted in the account's own centre. Without account data there
        // is none, and the input then works without following group changes.
        QBNotificationCenter& center = m_environment.data->notifications();
        center.addObserver(QBIMChatViewController::kReeditNotification, this,
                           [this](const QBNotification& notification) {
                               const QVariant content = notification.userInfo.value(
                                   QBIMChatViewController::kReeditContentKey);
                               // A notification without the content key gives an invalid variant
                               // and is ignored. An empty string is valid and goes through.
                               if (content.isValid()) {
                                   reEditNotice(content.toString());
                               }
                           });
        center.addObserver(
            QBIMGroupOperations::kGroupBannedChanged, this,
            [this](const QBNotification& notification) {
                // If the notification's object holds some other type, value() gives a null
                // pointer, which groupBannedChange ignores. The same holds for the observers
                // below.
                groupBannedChange(notification.object.value<std::shared_ptr<QBIMGroupModel>>());
            });
        // Joined again (or handed over) while the chat is open.
        center.addObserver(
            QBIMGroupOperations::kGroupTransferChanged, this,
            [this](const QBNotification& notification) {
                groupBannedChange(notification.object.value<std::shared_ptr<QBIMGroupModel>>());
            });
        // A dismissal, a removal or a leave of another member, received while the chat is open.
        center.addObserver(
            QBIMGroupOperations::kKickedOut, this, [this](const QBNotification& notification) {
                // Here the object is a list with the group as its first entry, so it has to be
                // unpacked; first() must not be called on an empty list.
                const QVariantList about = notification.object.toList();
                if (!about.isEmpty()) {
                    groupBannedChange(about.first().value<std::shared_ptr<QBIMGroupModel>>());
                }
            });
        center.addObserver(QBCreateChatRequest::kForwardStartedNotification, this,
                           [this](const QBNotification&) { dismissView(); });
    }
    // The member list takes no focus: while it is up, the input hands it the keys that move
    // through it and choose.
    m_intputTextView->setKeyPressInterceptBlock([weakSelf](QKeyEvent* event) {
        // True means the member list has used the key and the text view must not act on it as
        // well. When the controller is gone, keys go to the text as usual.
        return weakSelf && weakSelf->mentionPickerTakesKey(event->key());
    });
    layoutParts();
}

void QBIMConversationInputViewController::viewDidLayout() {
    layoutParts();
}

bool QBIMConversationInputViewController::eventFilter(QObject* watched, QEvent* event) {
    // The focus goes to the text when the view appears. setupConversation leaves the focus alone
    // while the view is hidden, and this is where such a switch catches up.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Show) {
        m_intputTextView->setFocus(Qt::OtherFocusReason);
    }
    return QBBaseViewController::eventFilter(watched, event);
}

// Places the parts by hand. Besides a resize, it has to run after a change of the tip text, the
// quote or m_mergeShown, because the geometry is computed from them.
void QBIMConversationInputViewController::layoutParts() {
    // State changes can ask for a layout before the view is built; there is nothing to place then,
    // and viewDidLoad runs the layout once the parts exist.
    if (!isViewLoaded() || m_toolView == nullptr) {
        return;
    }
    QWidget* view = this->view();
    if (view == nullptr) {
        return;
    }
    const int width = view->width();
    const int height = view->height();
    m_toolView->setGeometry(0, 0, width, kToolBarHeight);
    m_topLine->setGeometry(0, 0, width, 1);
    // The tool bar is made after the line and starts at the same top edge, so without raising it
    // the line would lie hidden behind the bar.
    m_topLine->raise();
    // The Send button is anchored to the bottom right corner, and the tip, the text and the quote
    // are measured from it. Its rectangle therefore has to be worked out first.
    const QRect send(width - kSendButtonRight - kSendButtonWidth,
                     height - kSendButtonBottom - kSendButtonHeight, kSendButtonWidth,
                     kSendButtonHeight);
    m_sendBtn->setGeometry(send);
    const int labelWidth = std::max(0, m_tipLabel->sizeHint().width());
    // The label ends 20 points left of the button and grows to the left. With the button at 300
    // and a label 80 wide, it starts at 200 and ends at 280.
    m_tipLabel->setGeometry(send.left() - 20 - labelWidth, send.top(), labelWidth, send.height());
    const int textTop = kToolBarHeight;
    // Width and height are cut off at zero, since a very small view would otherwise give a
    // negative size. The text's lower edge stays kTextBottom above the Send button.
    m_intputTextView->setGeometry(kTextMargin, textTop, std::max(0, width - 2 * kTextMargin),
                                  std::max(0, send.top() - kTextBottom - textTop));
    if (m_quoteView != nullptr) {
        // Never under the Send button of a narrow input.
        const int room = std::max(0, send.left() - kQuoteGap - kQuoteLeft);
        // Takes the smaller of what the quote needs and what is free: a quote needing 223 with 180
        // of room gets 180, and a shorter one keeps its own width.
        m_quoteView->setGeometry(
            kQuoteLeft, height - kQuoteBottom - static_cast<int>(IMMessageQuoteView::kHeight),
            std::min(quoteWidth(), room), static_cast<int>(IMMessageQuoteView::kHeight));
    }
    // The bar covers the whole input when shown. In a view 150 high the hidden bar starts at -150
    // and so ends exactly at the view's top edge.
    if (m_mergeView != nullptr) {
        // Out of sight above the view while hidden.
        m_mergeView->setGeometry(0, m_mergeShown ? 0 : -height, width, height);
    }
}

// ---- the gate ----

QBIMConversationInputViewController::Gate QBIMConversationInputViewController::askGate(
    const ConversationPtr& conversation, Content content, bool askNetwork,
    std::function<void()> again, std::function<void()> unknown, Verdict* refusal) {
    // Pass means go on now, Refused means it is over, and Asking means that again or unknown is
    // run later. Without account data or a conversation the answer is a silent Refused, and
    // refusal is left as the caller set it.
    if (!m_environment.data || !conversation) {
        return Gate::Refused;
    }
    // When askNetwork is false the network counts as reachable, so being offline does not decide
    // the verdict. sendMsg, sendImageTo and sendFileTo test the connection themselves.
    const Verdict verdict = QBIMSendPermission::check(
        QBIMSendPermission::subjectFor(*m_environment.data, conversation,
                                       !askNetwork || m_environment.isNetworkReachable()),
        content);
    if (refusal != nullptr) {
        *refusal = verdict;
    }
    if (verdict == Verdict::Allowed) {
        return Gate::Pass;
    }
    // Unknown members are the one verdict that a look-up can change. The others are shown at once
    // and end the attempt.
    if (verdict != Verdict::MembersUnknown) {
        showRefusal(verdict);
        return Gate::Refused;
    }
    if (!again) {
        // Nothing to run again (a drop is answered at once): say so, and learn them for the
        // next try.
        showRefusal(verdict);
    }
    // The look-up may outlast the controller, so both answers hold it weakly.
    const QPointer<QBIMConversationInputViewController> self(this);
    const bool waits = static_cast<bool>(again);
    QBIMSendPermission::findOutMembers(
        *m_environment.data, conversation->peerId(),
        [self, again] {
            // For a caller that gave nothing to run again, the look-up has done its work by
            // learning the members; nothing is sent on its behalf.
            if (self && again) {
                again();
            }
        },
        [self, waits, unknown] {
            // A caller that does not wait was already told above, so a failed look-up stays quiet
            // instead of showing the same message twice.
            if (!self || !waits) {
                return;
            }
            // The user is told before unknown runs, because unknown may go on to other attachments
            // that bring messages of their own.
            self->showRefusal(Verdict::MembersUnknown);
            if (unknown) {
                unknown();
            }
        });
    return waits ? Gate::Asking : Gate::Refused;
}

// The gate for an action in the open chat. False covers both refused and still asking: the caller
// simply returns, and in the second case it is entered again through the callback.
bool QBIMConversationInputViewController::mayPass(Content content, bool askNetwork,
                                                  std::function<void()> again) {
    const QPointer<QBIMConversationInputViewController> self(this);
    const ConversationPtr asked = m_conversation;
    // Stays empty when there is nothing to run again. askGate tells the two cases apart by this,
    // so an always-filled wrapper would make it wait for nothing.
    std::function<void()> whileOpen;
    if (again) {
        whileOpen = [self, asked, again] {
            // If the user has moved to another chat while the members were looked up, the action
            // is dropped. Otherwise a Send pressed in one group would send the text of the next
            // chat.
            if (self && self->m_conversation == asked) {
                again();
            }
        };
    }
    return askGate(asked, content, askNetwork, std::move(whileOpen)) == Gate::Pass;
}

// The action is run from its start, not from where it stopped, so its checks are made again and it
// reads the state of that moment.
std::function<void()> QBIMConversationInputViewController::retry(
    void (QBIMConversationInputViewController::*action)()) {
    const QPointer<QBIMConversationInputViewController> self(this);
    return [self, action] {
        if (self) {
            (self->*action)();
        }
    };
}

void QBIMConversationInputViewController::showRefusal(Verdict verdict) {
    // There is no default branch: a verdict not listed here would show nothing, so a new one needs
    // its place in one of the groups.
    switch (verdict) {
        case Verdict::Allowed:
            return;
        case Verdict::NoNetwork:
            alertNetworkError();
            return;
        // Denied rights are told in a sheet with an OK button, while the states of the group and
        // of the membership below go to the window's short alert.
        case Verdict::ExternalContactDenied:
        case Verdict::SendDenied:
        case Verdict::ImageDenied:
        case Verdict::FileDenied:
        case Verdict::CreateGroupDenied:
            showAlert(QBIMSendPermission::alertKey(verdict));
            return;
        case Verdict::GroupClosed:
        case Verdict::NotMember:
        case Verdict::BannedByAll:
        case Verdict::Banned:
        case Verdict::MembersUnknown:
            ZRHudAlert::alertWithWindow(view()->window(), ZRHudAlert::kTypeError,
                                        QBLocalized(QBIMSendPermission::alertKey(verdict)));
            return;
    }
}

void QBIMConversationInputViewController::alertNetworkError() {
    ZRHudAlert::alertWithWindow(view()->window(), ZRHudAlert::kTypeError,
                                QBLocalized(kNetworkErrorKey));
}

void QBIMConversationInputViewController::showAlert(const QString& key) {
    QBSheet::show(view(), QBSheet::Style::Informational, QBLocalized(key), {},
                  {QBLocalized(QStringLiteral("OK"))});
}

void QBIMConversationInputViewController::tellPictureUnreadable(const QString& path) {
    // The log leaves out the file's name; the sheet shows it without its folder.
    QB_LOG_INFO("chat", "a picture file did not read as a picture; nothing of it is sent");
    QBSheet::show(view(), QBSheet::Style::Informational, QBLocalized(kPictureUnreadableKey),
                  QFileInfo(path).fileName(), {QBLocalized(QStringLiteral("OK"))});
}

// Null for a one-to-one chat, without account data, or when the manager does not know the group.
// The first test also ensures that m_conversation is set before it is used below.
std::shared_ptr<QBIMGroupModel> QBIMConversationInputViewController::currentGroup() const {
    if (!m_environment.data || !shouldMentionMember()) {
        return nullptr;
    }
    const std::shared_ptr<QBIMGroupManager> groups = m_environment.data->groupMgr();
    return groups ? groups->getGroupWithGroupId(m_conversation->peerId()) : nullptr;
}

// Fetched on first use and kept. It stays null while there is no account data, so callers test the
// result.
std::shared_ptr<QBIMMessageSender> QBIMConversationInputViewController::sender() {
    if (!m_sender && m_environment.data) {
        m_sender = m_environment.data->imMessageSender();
    }
    return m_sender;
}

// The text form of the conversation's uid keys both drafts and shake times: uid 42 gives "42".
// Having no conversation has a key too, so text typed then is kept like other drafts.
QString QBIMConversationInputViewController::conversationKey(
    const ConversationPtr& conversation) const {
    return conversation ? QString::number(conversation->uid()) : kNoConversationKey;
}

// Also serves as the plain test for a group chat, in currentGroup and in the choice of the tool
// bar's type. It is false while no conversation is open.
bool QBIMConversationInputViewController::shouldMentionMember() const {
    return m_conversation && m_conversation->type() == QBIMConversationType::Group;
}

// Works on a copy, so the text to be sent keeps its line breaks. A text made of line breaks alone
// is judged as an empty string.
bool QBIMConversationInputViewController::contentIsBlank(const QString& text) {
    QString withoutBreaks = text;
    withoutBreaks.remove(QLatin1Char('\n'));
    return QBString::isBlank(withoutBreaks);
}

// Judges by the path alone and does not open the file. A text file named "a.png" passes here and
// is found out when decoding gives no picture.
bool QBIMConversationInputViewController::localUrlIsImage(const QUrl& url) {
    return url.isValid() && url.path() != QStringLiteral("/") &&
           QBInputTextView::isPicturePath(url.path());
}

// ---- sending ----

void QBIMConversationInputViewController::sendMsg() {
    // The checks come before the sending, and the input is emptied at the very end, so a return on
    // the way does not clear what was typed. A retry after a member look-up starts here again and
    // reads the text as it is then.
    if (!m_conversation) {
        return;
    }
    if (!m_environment.isNetworkReachable()) {
        alertNetworkError();
        return;
    }
    if (!mayPass(Content::Text, false, retry(&QBIMConversationInputViewController::sendMsg))) {
        return;
    }
    QList<ContactPtr> mentions;
    QBContactManager contacts(m_environment.data->account(), m_environment.data->contactContext());
    // Mentions travel as contacts beside the text. The address for everyone belongs to no person
    // and gets its own object instead of a look-up; an address that yields no contact is left out,
    // and the text still goes.
    for (const QString& address : m_intputTextView->mentionedUserArray()) {
        if (address == QBContactAllMember::kAddress) {
            mentions.append(std::make_shared<QBContactAllMember>());
        } else if (ContactPtr contact = contacts.getOrCreateContactWithEmail(address, {})) {
            mentions.append(std::move(contact));
        }
    }
    m_intputTextView->willFetchContent();
    QString text = m_intputTextView->fetchAllText();
    // Removed from the copy being sent, so neither the message nor the blank test below sees these
    // characters.
    text.remove(QBInputTextView::kZeroWidthSpace);
    // The pictures in the input were let in when pasted: the right is asked again now they go,
    // those still being read included.
    if (m_intputTextView->pictureCount() > 0 &&
        !mayPass(Content::Image, false, retry(&QBIMConversationInputViewController::sendMsg))) {
        return;
    }

    // An input holding pictures alone skips the text message and goes straight to the pictures.
    if (!contentIsBlank(text)) {
        if (const std::shared_ptr<QBIMMessageSender> messages = sender()) {
            // The answers belong to the chat sent from, whichever is open when they come.
            const ConversationPtr sentFrom = m_conversation;
            // Kept by value, so that the answer can tell the quote that was sent from one chosen
            // in the meantime.
            const QString sentQuoteId = m_quoteId;
            QPointer<QBIMConversationInputViewController> weakSelf(this);
            // A text that was stored stays in the chat with its resend mark: putting it back in
            // the input too would send it twice. Only one refused before it was stored comes
            // back. The answer always comes later than the return.
            auto stored = std::make_shared<bool>(false);
            // The failure callback is built before sendText has returned, yet needs to know what
            // it returned. The shared flag carries that over: it is filled in below and read when
            // the failure arrives.
            const auto sent = messages->sendText(
                text, mentions, m_quoteId, m_quoteMessage, m_conversation,
                [weakSelf, sentFrom, sentQuoteId, text] {
                    if (!weakSelf) {
                        return;
                    }
                    // With "hello" sent, a draft "hello" is removed, while a draft "hello again"
                    // was typed later and stays.
                    const QString key = weakSelf->conversationKey(sentFrom);
                    // Only a stale copy of what was sent goes; newer typing stays.
                    if (weakSelf->m_draftDict.value(key) == text) {
                        weakSelf->m_draftDict.remove(key);
                    }
                    // The quote strip is closed once the send succeeded, and then only if the same
                    // chat is open and still quotes the same message. After a failure the quote
                    // stays for the next try.
                    if (weakSelf->m_conversation == sentFrom && weakSelf->m_quote &&
                        weakSelf->m_quoteId == sentQuoteId) {
                        weakSelf->imMessageQuoteViewClose();
                    }
                },
                [weakSelf, sentFrom, text, stored](const QBError&) {
                    if (weakSelf && !*stored) {
                        weakSelf->restoreAfterFailedSend(sentFrom, text);
                    }
                });
            *stored = sent != nullptr;
        }
    }
    // After the text, the pictures in text order; one still being read goes once read, after
    // those before it, to the chat sent from.
    const QPointer<QBIMConversationInputViewController> self(this);
    // Pictures may be handed over after the user has switched chats, so the conversation is
    // captured now and not read from m_conversation later.
    m_intputTextView->takeAllPictures([self, sentFrom = m_conversation](const QImage& picture) {
        if (self) {
            self->sendImageTo(picture, sentFrom);
        }
    });
    // Has to come after takeAllPictures, or the pictures would be cleared away before they were
    // handed over.
    m_intputTextView->clearAllContent();
}

// Puts back a text that did not go, wherever its chat now keeps its text. If "hi" failed and
// "there" was typed since, the result is "hi", a line break, then "there".
void QBIMConversationInputViewController::restoreAfterFailedSend(
    const ConversationPtr& conversation, const QString& text) {
    // What the user typed since stays, after the text that did not go.
    if (conversation == m_conversation) {
        const QString typed = m_intputTextView->fetchAllText();
        m_intputTextView->replaceAllTextWithNewText(
            QBString::isBlank(typed) ? text : text + QLatin1Char('\n') + typed);
        return;
    }
    // The chat is not open, so the text goes into its draft and appears when setupConversation
    // next loads that chat.
    const QString key = conversationKey(conversation);
    const QString draft = m_draftDict.value(key);
    m_draftDict.insert(key, QBString::isBlank(draft) ? text : text + QLatin1Char('\n') + draft);
}

void QBIMConversationInputViewController::sendImage(const QImage& image) {
    sendImageTo(image, m_conversation);
}

// Takes the conversation as an argument because a picture may be ready only after the user has
// opened another chat. Rights are not asked here; sendMsg and leaveIfAllowed ask them before
// calling.
void QBIMConversationInputViewController::sendImageTo(const QImage& image,
                                                      const ConversationPtr& conversation) {
    if (image.isNull() || !conversation) {
        return;
    }
    // Asked for each picture at the moment it goes, since the connection may have dropped while
    // the picture was being read.
    if (!m_environment.isNetworkReachable()) {
        alertNetworkError();
        return;
    }
    if (const std::shared_ptr<QBIMMessageSender> messages = sender()) {
        messages->sendImage(image, conversation, {}, {});
    }
}

void QBIMConversationInputViewController::senderFileWithUrl(const QUrl& url) {
    sendFileTo(url, m_conversation);
}

// Looks at the file when it is about to go, not when it was chosen, because it may have waited in
// the queue. A missing file, a folder or a URL that is not local is passed over without a message.
void QBIMConversationInputViewController::sendFileTo(const QUrl& url,
                                                     const ConversationPtr& conversation) {
    if (!url.isValid() || !url.isLocalFile() || !conversation) {
        return;
    }
    if (!m_environment.isNetworkReachable()) {
        alertNetworkError();
        return;
    }
    const QFileInfo file(url.toLocalFile());
    if (!file.exists() || file.isDir()) {
        return;
    }
    if (const std::shared_ptr<QBIMMessageSender> messages = sender()) {
        messages->sendFileWithPath(file.absoluteFilePath(), conversation, {}, {});
    }
}

// Adds to the queue without sending directly. Each entry remembers the chat open now, so switching
// afterwards does not redirect it.
void QBIMConversationInputViewController::sendFiles(const QList<QUrl>& urls, Pictures pictures) {
    if (urls.isEmpty() || !m_conversation) {
        return;
    }
    for (const QUrl& url : urls) {
        // For "a.png" and "b.txt", AsImages marks the first as a picture and the second as a file;
        // otherwise both are files. The mark decides which right is asked later.
        const bool asImage =
            pictures == Pictures::AsImages && url.isLocalFile() && localUrlIsImage(url);
        m_waitingAttachments.append({url, asImage, m_conversation});
    }
    sendWaitingAttachments();
}

// Takes entries off one at a time and stops while a picture is being read or rights are being
// asked. With a.png, b.txt and c.png waiting, a.png is read first; its answer enters here again
// for b.txt, and that in turn for c.png, so the order chosen is kept.
void QBIMConversationInputViewController::sendWaitingAttachments() {
    // One picture is read at a time, so the first goes out without waiting for the others, and
    // what was chosen after it waits its turn.
    while (!m_readingPicture && !m_askingRights && !m_waitingAttachments.isEmpty()) {
        // The entry leaves the list before its rights are asked, so dropWaitingAttachments deals
        // with the ones behind it and not with this one.
        const WaitingAttachment next = m_waitingAttachments.takeFirst();
        if (!next.asImage) {
            // Goes on with the others itself.
            leaveIfAllowed(next.conversation, Content::File,
                           [this, next] { sendFileTo(next.url, next.conversation); });
            return;
        }
        m_readingPicture = true;
        QPointer<QBIMConversationInputViewController> weakSelf(this);
        const QString path = next.url.toLocalFile();
        const ConversationPtr conversation = next.conversation;
        // Decoding a large picture would hold up the interface, so it runs on a worker thread. The
        // worker uses its own copy of the path and does not touch the controller, which is looked
        // at only back on the main thread.
        QBBackground::startOnPool([weakSelf, path, conversation] {
            const QImage picture = QBImageDecoder::decodeFile(path).image;
            QBMainThread::runOnMain([weakSelf, picture, conversation, path] {
                if (!weakSelf) {
                    return;
                }
                // Reset before either outcome is handled. Left set, it would keep the loop above
                // from taking another entry.
                weakSelf->m_readingPicture = false;
                if (picture.isNull()) {
                    // A file named like a picture that does not read as one sends nothing.
                    weakSelf->tellPictureUnreadable(path);
                    // The unreadable file does not hold up the others. In the readable case
                    // leaveIfAllowed goes on with the queue instead.
                    weakSelf->sendWaitingAttachments();
                    return;
                }
                // The plain pointer may be stored with the send action while rights are asked.
                // leaveIfAllowed checks its own weak pointer before running the action again, so
                // this one is not used after the controller has gone.
                QBIMConversationInputViewController* self = weakSelf.data();
                self->leaveIfAllowed(conversation, Content::Image, [self, picture, conversation] {
                    self->sendImageTo(picture, conversation);
                });
            });
        });
    }
}

// Asks the right for one attachment already taken off the queue, sends it if allowed, then lets
// the queue go on. The action is copied into the callback, because the reference passed in does
// not last until a later answer.
void QBIMConversationInputViewController::leaveIfAllowed(const ConversationPtr& conversation,
                                                         Content content,
                                                         const std::function<void()>& send) {
    const QPointer<QBIMConversationInputViewController> self(this);
    // Keeps this value if askGate refuses without a verdict, and dropWaitingAttachments then
    // removes everything waiting for that conversation.
    Verdict refusal = Verdict::Allowed;
    const Gate gate = askGate(
        conversation, content, false,
        [self, conversation, content, send] {
            if (self) {
                // The queue is released before asking again; if the rights are still not known,
                // the branch below sets the flag once more.
                self->m_askingRights = false;
                self->leaveIfAllowed(conversation, content, send);
            }
        },
        [self, conversation] {
            if (self) {
                self->m_askingRights = false;
                // The members could not be learnt, so this attachment is not sent and the others
                // for the same chat go with it. Those waiting for other chats then have their
                // turn.
                self->dropWaitingAttachments(conversation, Verdict::MembersUnknown);
                self->sendWaitingAttachments();
            }
        },
        &refusal);
    switch (gate) {
        case Gate::Pass:
            send();
            break;
        case Gate::Asking:
            // The others wait behind it until its group's rights are known.
            m_askingRights = true;
            return;
        case Gate::Refused:
            dropWaitingAttachments(conversation, refusal);
            break;
    }
    // Reached after a send or a refusal, but not while asking. Each round takes an entry off the
    // list, so the calls between the two methods end when it is empty.
    sendWaitingAttachments();
}

// Clears out what would meet the same refusal, so that choosing ten files brings one message and
// not ten. Entries for other conversations stay.
void QBIMConversationInputViewController::dropWaitingAttachments(
    const ConversationPtr& conversation, Verdict refusal) {
    m_waitingAttachments.removeIf([&conversation, refusal](const WaitingAttachment& waiting) {
        if (waiting.conversation != conversation) {
            return false;
        }
        // A denied right touches its own kind only. With b.png and c.txt waiting, a refused
        // picture removes b.png and leaves c.txt; a refusal such as a closed group removes both.
        if (refusal == Verdict::ImageDenied) {
            return waiting.asImage;
        }
        if (refusal == Verdict::FileDenied) {
            return !waiting.asImage;
        }
        return true;
    });
}

// Limits how often a chat can be shaken. The time is kept per conversation, so a shake in one chat
// does not delay a shake in another.
void QBIMConversationInputViewController::sendJitter() {
    if (!m_conversation) {
        return;
    }
    const QString key = conversationKey(m_conversation);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A chat not shaken yet gets the start of 1970 as its last time, so the first shake is not
    // held back.
    const QDateTime last = m_jitterTimeDict.value(key, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    if (last.msecsTo(now) < kJitterIntervalMs) {
        QBTipAlert::alertWithWindow(view()->window(), QBLocalized(kJitterTooFrequentlyKey));
        return;
    }
    // Noted before sending, and the outcome is not waited for: the limit counts attempts.
    m_jitterTimeDict.insert(key, now);
    if (const std::shared_ptr<QBIMMessageSender> messages = sender()) {
        messages->sendJitterToConversation(m_conversation, {}, {});
    }
}

// ---- the tool bar ----

void QBIMConversationInputViewController::emojiClick() {
    // An emoji is part of the text, so it needs the right to send text.
    if (!mayPass(Content::Text, false, retry(&QBIMConversationInputViewController::emojiClick))) {
        return;
    }
    closeMentionPopover();
    // Made on first use and kept, with its callbacks set once.
    if (!m_emojiVC) {
        m_emojiVC = new QBIMEmojiViewController();
        QPointer<QBIMConversationInputViewController> weakSelf(this);
        m_emojiVC->setSelectedEmojiName([weakSelf](const QString& token) {
            if (weakSelf) {
                weakSelf->m_intputTextView->insertEmoji(token);
                // Picking in the popover may have moved the keys away from the text; they are
                // given back so that typing continues there.
                weakSelf->m_intputTextView->setFocus(Qt::PopupFocusReason);
            }
        });
        // Typing on after a pick goes on into the text.
        m_emojiVC->setKeyTarget(m_intputTextView);
    }
    // The button works as a switch: a click while the picker is up closes it.
    if (m_emojiVC->isShown()) {
        m_emojiVC->close();
        return;
    }
    // The rectangle is in the tool bar's coordinates: from its left edge, as wide as the emoji
    // button's frame and as high as the whole bar.
    m_emojiVC->showRelativeToRect(
        QRect(0, 0, m_toolView->emojiButtonCenterFrame().width(), m_toolView->height()),
        m_toolView);
}

// A shake has no right of its own and is let through under the right for text; the time limit is
// applied after that.
void QBIMConversationInputViewController::jitterClick() {
    if (mayPass(Content::Text, false, retry(&QBIMConversationInputViewController::jitterClick))) {
        sendJitter();
    }
}

// Asked before the panel opens, so that nobody chooses pictures in vain. leaveIfAllowed asks again
// when each one goes, because the right can change in between.
void QBIMConversationInputViewController::imageClick() {
    if (mayPass(Content::Image, false, retry(&QBIMConversationInputViewController::imageClick))) {
        runOpenPanel(true);
    }
}

void QBIMConversationInputViewController::fileClick() {
    if (mayPass(Content::File, false, retry(&QBIMConversationInputViewController::fileClick))) {
        runOpenPanel(false);
    }
}

void QBIMConversationInputViewController::screenshotClick() {
    if (!mayPass(Content::Image, false,
                 retry(&QBIMConversationInputViewController::screenshotClick))) {
        return;
    }
    // The capturer is made and connected once. A new connection on each click would paste the same
    // capture several times.
    if (m_screenCapturer == nullptr) {
        m_screenCapturer = new QBScreenCapturer(this);
        // The capture waits in the input for the next send.
        connect(m_screenCapturer, &QBScreenCapturer::capturerPasteboardNeedUpdate, this,
                [this](QBScreenCapturer* capturer) {
                    if (capturer == m_screenCapturer) {
                        m_intputTextView->paste();
                    }
                });
    }
    m_screenCapturer->startCapture();
}

void QBIMConversationInputViewController::runOpenPanel(bool imagesOnly) {
    // close() may only schedule the deletion of a panel that deletes itself, so the old one is
    // freed at once. There is then a single panel, and the weak pointer is null before the new one
    // is stored.
    if (m_openPanel) {
        m_openPanel->close();
        delete m_openPanel.data();
    }
    // Our own dialog, so that the picture filter can ignore the case of extensions.
    m_openPanel = new QFileDialog(view()->window());
    m_openPanel->setOption(QFileDialog::DontUseNativeDialog);
    m_openPanel->setFileMode(QFileDialog::ExistingFiles);
    m_openPanel->setAcceptMode(QFileDialog::AcceptOpen);
    m_openPanel->setWindowModality(Qt::ApplicationModal);
    m_openPanel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own words would be English in every language: the panel speaks the client's.
    m_openPanel->setWindowTitle(
        QBLocalized(imagesOnly ? QStringLiteral("SendImage") : QStringLiteral("SendFile")));
    m_openPanel->setLabelText(QFileDialog::LookIn,
                              QBLocalized(QStringLiteral("PM_OpenPanel_LookIn")));
    m_openPanel->setLabelText(QFileDialog::FileName,
                              QBLocalized(QStringLiteral("PM_OpenPanel_FileName")));
    m_openPanel->setLabelText(QFileDialog::FileType,
                              QBLocalized(QStringLiteral("PM_OpenPanel_FileType")));
    m_openPanel->setLabelText(QFileDialog::Accept, QBLocalized(QStringLiteral("Open")));
    m_openPanel->setLabelText(QFileDialog::Reject, QBLocalized(QStringLiteral("Cancel")));
    if (imagesOnly) {
        // The panel is the filter's parent and frees it with itself.
        m_openPanel->setProxyModel(new QBImageFileFilter(m_openPanel));
    }
    // Where the last choice was made, else the pictures or home folder.
    QString folder = m_lastPanelFolder;
    // The remembered folder may have been removed or unmounted since. The standard location may
    // not exist either, and then the home folder is used.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(imagesOnly ? QStandardPaths::PicturesLocation
                                                             : QStandardPaths::HomeLocation);
        if (!QFileInfo(folder).isDir()) {
            folder = QDir::homePath();
        }
    }
    m_openPanel->setDirectory(folder);
    QPointer<QBIMConversationInputViewController> weakSelf(this);
    QFileDialog* panel = m_openPanel;
    // Naming this as the receiver ends the connection when the controller goes, even if the panel
    // is still open.
    connect(panel, &QFileDialog::filesSelected, this,
            [weakSelf, imagesOnly](const QStringList& paths) {
                if (!weakSelf) {
                    return;
                }
                QList<QUrl> urls;
                for (const QString& path : paths) {
                    urls.append(QUrl::fromLocalFile(path));
                }
                if (!paths.isEmpty()) {
                    // Taken from the first path alone, and shared by the picture and the file
                    // panel: the next panel of either kind opens there.
                    weakSelf->m_lastPanelFolder = QFileInfo(paths.first()).absolutePath();
                }
                // The file button sends pictures as files, under the file right.
                weakSelf->sendFiles(urls, imagesOnly ? Pictures::AsImages : Pictures::AsFiles);
            });
    // Returns at once; the choice arrives later through the connection above, and cancelling sends
    // nothing.
    panel->open();
}

// ---- quote ----

void QBIMConversationInputViewController::ensureQuoteView() {
    // Made when a message is first quoted. layoutParts and imMessageQuoteViewClose therefore have
    // to cope with a null view.
    if (m_quoteView != nullptr) {
        return;
    }
    m_quoteView = new IMMessageQuoteView(view());
    m_quoteView->setShowCloseButton(true);
    m_quoteView->setDelegate(this);
    m_quoteView->hide();
}

void QBIMConversationInputViewController::showQuoteMessageView(
    const std::shared_ptr<QBIMMessageModel>& message) {
    if (!message) {
        return;
    }
    // Called for its effect: the strip needs the loaded view as its parent, and the focus below
    // needs the text view.
    view();
    ensureQuoteView();
    // The sender's address stands in for the name when there is no account data or no contact for
    // it.
    QString name = message->from();
    if (m_environment.data) {
        QBContactManager contacts(m_environment.data->account(),
                                  m_environment.data->contactContext());
        if (const ContactPtr contact =
                contacts.getOrCreateContactWithEmail(message->from(), message->from())) {
            // The message model is changed too, so others that hold it see the contact found here.
            message->setContactModel(contact);
            name = contact->displayName();
        }
    }
    m_quote = true;
    m_quoteId = message->messageId();
    // Both values are put in by one call, so a name containing "%2" is not expanded again. "Ann"
    // and "hello" give "Ann: hello " with a space at the end; sendMsg passes this string on with
    // the message id.
    m_quoteMessage = QStringLiteral("%1: %2 ").arg(
        name, QBString::getMessageTypeTip(static_cast<int>(message->type()), message->content()));
    m_quoteView->setQuoteMessage(m_quoteMessage);
    m_quoteView->show();
    m_quoteView->raise();
    // Comes after m_quoteMessage is set, because the strip's width is measured from that text.
    layoutParts();
    // The answer is written next.
    m_intputTextView->setFocus(Qt::OtherFocusReason);
}

// Adds 23 points to the width of the text and drops fractions: a text 120.6 wide gives 143.
int QBIMConversationInputViewController::quoteWidth() const {
    return static_cast<int>(IMMessageQuoteView::quoteTextWidth(m_quoteMessage)) + 10 + 13;
}

// Clears the state as well as the strip: sendMsg passes the id and the text along, so a leftover
// value would attach the old quote to the next message.
void QBIMConversationInputViewController::imMessageQuoteViewClose() {
    m_quote = false;
    m_quoteId.clear();
    m_quoteMessage.clear();
    if (m_quoteView != nullptr) {
        m_quoteView->setQuoteMessage({});
        m_quoteView->hide();
    }
}

// ---- multi-select bar ----

void QBIMConversationInputViewController::ensureMergeView() {
    // The delegate is set once, however often the bar is shown.
    if (m_mergeReady) {
        return;
    }
    m_mergeReady = true;
    QBViewExtension::setBackgroundColor(m_mergeView,
                                        QBViewExtension::backgroundColor(m_intputTextView));
    QPointer<QBIMConversationInputViewController> weakSelf(this);
    IMMessageMergeViewDelegate delegate;
    delegate.oneForward = [weakSelf] {
        // The block is looked up at the click and not copied here, so an owner may set or replace
        // it after the view was built. Without one the click does nothing.
        if (weakSelf && weakSelf->m_oneForwardBlock) {
            weakSelf->m_oneForwardBlock();
        }
    };
    delegate.mergeForward = [weakSelf] {
        if (weakSelf && weakSelf->m_mergeForwardBlock) {
            weakSelf->m_mergeForwardBlock();
        }
    };
    delegate.dismissView = [weakSelf] {
        if (weakSelf) {
            weakSelf->dismissView();
        }
    };
    m_mergeView->setDelegate(std::move(delegate));
}

void QBIMConversationInputViewController::showMergeView() {
    view();
    ensureMergeView();
    // Set before layoutParts, which reads it to decide whether the bar sits over the input or
    // above it.
    m_mergeShown = true;
    closeMentionPopover();
    closeEmojiPopover();
    // The quote is given up, not merely hidden: it does not return when the bar is dismissed.
    imMessageQuoteViewClose();
    layoutParts();
    m_mergeView->show();
    m_mergeView->raise();
}

void QBIMConversationInputViewController::dismissView() {
    // Skipped when the bar is not up, so that a mere switch of chats does not move the focus here.
    if (m_mergeView != nullptr && m_mergeShown) {
        m_mergeShown = false;
        m_mergeView->hide();
        layoutParts();
        m_intputTextView->setFocus(Qt::OtherFocusReason);
    }
    // Runs even when no bar was up, because setupConversation comes through here on each switch.
    // The block has to bear being called with nothing to dismiss.
    if (m_dismissViewBlock) {
        m_dismissViewBlock();
    }
}

bool QBIMConversationInputViewController::isMergeViewShown() const {
    // isHidden() tells whether the bar itself was hidden, so it still counts as shown while the
    // window or a parent is out of sight.
    return m_mergeView != nullptr && m_mergeShown && !m_mergeView->isHidden();
}

// ---- switching ----

void QBIMConversationInputViewController::setupConversation(const ConversationPtr& conversation) {
    // The outgoing chat is finished first, while m_conversation still names it; only then is the
    // next one set up. Setting up the same chat again stores its text and loads it back.
    view();
    dismissView();
    if (!QBString::isBlank(m_quoteId)) {
        imMessageQuoteViewClose();
    }
    closeMentionPopover();
    closeEmojiPopover();
    // A blank draft is not kept.
    const QString draft = m_intputTextView->fetchAllText();
    // Has to be worked out before m_conversation changes, or the text would be filed under the
    // incoming chat.
    const QString outgoing = conversationKey(m_conversation);
    // Removing the entry matters: an earlier draft would otherwise return after the user had
    // emptied the input.
    if (QBString::isBlank(draft)) {
        m_draftDict.remove(outgoing);
    } else {
        m_draftDict.insert(outgoing, draft);
    }
    m_intputTextView->clearAllContent();
    m_conversation = conversation;
    m_members.clear();
    // Undoes the closed state a previous group may have left. A one-to-one chat has no group to do
    // so later.
    setClosed(false);
    if (!m_conversation) {
        m_toolView->setType(1);
        return;
    }
    // The draft stays in the table after it is loaded. It is replaced or removed at the next
    // switch, or removed by sendMsg once the same text has been sent.
    const QString incoming = m_draftDict.value(conversationKey(m_conversation));
    if (!QBString::isBlank(incoming)) {
        m_intputTextView->replaceAllTextWithNewText(incoming);
    }
    m_toolView->setType(shouldMentionMember() ? 2 : 1);
    applyGroupState();
    if (view()->isVisible()) {
        m_intputTextView->setFocus(Qt::OtherFocusReason);
    }
}

void QBIMConversationInputViewController::applyGroupState() {
    // Without a known group the input stays as setupConversation left it, which is open.
    const std::shared_ptr<QBIMGroupModel> group = currentGroup();
    if (!group) {
        return;
    }
    // Who may speak is asked of the send check when something is sent: members not learnt
    // since this sign-in stay unknown here, so that the check learns them first.
    // A dismissed group, or one the user has left, takes nothing.
    setClosed(group->state() != QBIMGroupState::Normal);
}

void QBIMConversationInputViewController::setClosed(bool closed) {
    m_intputTextView->setEditable(!closed);
    m_sendBtn->setEnabled(!closed);
    // Says why nothing can be typed.
    const QString why = closed ? QBLocalized(closedTextKey()) : QString();
    m_tipLabel->setText(why);
    // The label is placed by the width of its text, so the layout has to follow the change of
    // text.
    layoutParts();
}

QString QBIMConversationInputViewController::closedTextKey() const {
    // The conversation must be set by now, since the reason is read from its group. If the group
    // is not known, the text for a closed group is used.
    const std::shared_ptr<QBIMGroupModel> group = currentGroup();
    // A dismissal ends the group for everyone; a removal only for this user.
    return QBIMSendPermission::alertKey(group ? QBIMSendPermission::closedVerdict(*group)
                                              : Verdict::GroupClosed);
}

void QBIMConversationInputViewController::groupBannedChange(
    const std::shared_ptr<QBIMGroupModel>& group) {
    const std::shared_ptr<QBIMGroupModel> current = currentGroup();
    // Compared by id, because the notification may carry another object for the same group. The
    // state is then read from the current group and not from the one passed in.
    if (group && current && group->groupId() == current->groupId()) {
        applyGroupState();
    }
}

// Gives the stored draft, which for the open chat can lag behind what is being typed.
QString QBIMConversationInputViewController::draftFor(const ConversationPtr& conversation) const {
    return m_draftDict.value(conversationKey(conversation));
}

void QBIMConversationInputViewController::reEditNotice(const QString& content) {
    // Added to the end of what is there, with nothing between: "ab" and "cd" become "abcd".
    m_intputTextView->replaceAllTextWithNewText(m_intputTextView->fetchAllText() + content);
    m_intputTextView->setFocus(Qt::OtherFocusReason);
}

// ---- mentions ----

void QBIMConversationInputViewController::mentionTriggered(int location, int length) {
    Q_UNUSED(length);
    if (!shouldMentionMember() || location < 0) {
        return;
    }
    if (location > 0) {
        // An "@" right after a letter or a digit belongs to an address being typed.
        const QString text = m_intputTextView->toPlainText();
        // Looks back from the sign to the nearest character that is not an inline picture. After
        // "bob" the list stays closed, even with a picture in between; after "hi " the space lets
        // it open. The start is limited to the text's length in case the location lies beyond it.
        for (int i = std::min<int>(location, static_cast<int>(text.size())) - 1; i >= 0; --i) {
            const QChar before = text.at(i);
            if (before == QChar::ObjectReplacementCharacter) {
                continue;
            }
            // Limited to ASCII because isLetterOrNumber() also holds for Chinese characters, which
            // are written without spaces: an "@" straight after "你好" has to open the list.
            if (before.unicode() < 0x80 && before.isLetterOrNumber()) {
                return;
            }
            break;
        }
    }
    presentMembers();
}

void QBIMConversationInputViewController::presentMembers() {
    closeEmojiPopover();
    // Marks the list as wanted until it is closed or someone is chosen. The server's answer may
    // come later than that and must not open it again.
    m_mentionWanted = true;
    if (!m_mentionVC) {
        m_mentionVC = new QBIMMentionMenbersViewController();
        QPointer<QBIMConversationInputViewController> weakSelf(this);
        m_mentionVC->setMenbersBlock([weakSelf](const ContactPtr& contact) {
            if (weakSelf) {
                // Closed first, so the list is gone before the text changes and the focus returns
                // to it.
                weakSelf->closeMentionPopover();
                weakSelf->insertMentionContact(contact);
            }
        });
    }
    // The members known show at once; the server's list replaces them when it comes.
    if (const std::shared_ptr<QBIMGroupModel> group = currentGroup()) {
        reloadData(group);
    }
    loadGroupMembers();
}

void QBIMConversationInputViewController::loadGroupMembers() {
    if (!m_environment.data || !shouldMentionMember()) {
        return;
    }
    const std::shared_ptr<QBIMGroupManager> groups = m_environment.data->groupMgr();
    if (!groups) {
        return;
    }
    QPointer<QBIMConversationInputViewController> weakSelf(this);
    const ConversationPtr asked = m_conversation;
    // A failed refresh is ignored: the members already known stay listed.
    groups->updateGroupInfoWithGroupId(
        m_conversation->peerId(), true,
        [weakSelf, asked](const std::shared_ptr<QBIMGroupModel>& group) {
            // The answer may arrive on another thread, so the checks are made on the main thread,
            // together with the update they protect.
            QBMainThread::runOnMainNowOrLater([weakSelf, asked, group] {
                // Only while the list opened for that chat is still up.
                if (weakSelf && weakSelf->m_conversation == asked && weakSelf->m_mentionVC &&
                    weakSelf->m_mentionWanted) {
                    weakSelf->reloadData(group);
                }
            });
        },
        [](const QBError&) {});
}

// Turns group members into list entries: everyone first, then the members in the given order
// without the user. Ann, the user and Cid become everyone, Ann, Cid. Account data must be present;
// reloadData calls this only with a group manager taken from it.
QList<QBIMConversationInputViewController::ContactPtr>
QBIMConversationInputViewController::membersOf(const QList<QBIMGroupMember>& sorted) {
    QList<ContactPtr> entries;
    const QString self = m_environment.data->account()->email();
    QStringList addresses;
    for (const QBIMGroupMember& member : std::as_const(sorted)) {
        addresses.append(member.userId());
    }
    // One look-up for everyone. People not known yet are listed by the group's name for them
    // and made into contacts only when mentioned: a large group would otherwise store and sync
    // a contact per member here.
    QBContactManager contacts(m_environment.data->account(), m_environment.data->contactContext());
    const QHash<QString, ContactPtr> known = contacts.lookupContactsWithEmails(addresses);
    for (const QBIMGroupMember& member : std::as_const(sorted)) {
        // Compared as addresses and not as plain strings, so another way of writing the user's own
        // address is left out too.
        if (QBString::qb_isSameAddress(member.userId(), self)) {
            continue;
        }
        ContactPtr contact = known.value(member.userId());
        if (!contact) {
            contact = QBContactModel::contactWithEmail(member.userId(), member.nickName());
        }
        if (!contact) {
            continue;
        }
        entries.append(std::move(contact));
    }
    // Added after the loop, so it is there even when the group has no other member.
    entries.prepend(std::make_shared<QBContactAllMember>());
    return entries;
}

void QBIMConversationInputViewController::reloadData(const std::shared_ptr<QBIMGroupModel>& group) {
    if (!group || !m_mentionVC) {
        return;
    }
    // The one list of members (the owner first); none until learnt since this sign-in.
    const std::shared_ptr<QBIMGroupManager> groups =
        m_environment.data ? m_environment.data->groupMgr() : nullptr;
    // Not known and known to be empty differ: the first gives an empty list, the second still
    // offers the entry for everyone.
    const auto known = groups ? groups->knownMembers(group) : std::nullopt;
    m_members = known ? membersOf(*known) : QList<ContactPtr>();
    // The owner is looked for in first place only, which relies on the list's order. If another
    // member stands there, the owner is left empty.
    const QString owner = known && !known->isEmpty() && known->first().isOwner()
                              ? known->first().userId()
                              : QString();
    m_mentionVC->setMembers(m_members, owner);
    // Over the line being typed, at the "@" (the list sizes itself to its entries), and inside
    // the chat pane: an "@" at the start of the line does not hang it over the pane's border.
    m_mentionVC->popover()->setHorizontalBounds(view());
    const QRect caret = m_intputTextView->cursorRect();
    // The caret's rectangle is in the viewport's coordinates, so the viewport and not the text
    // view is passed along with it.
    m_mentionVC->showRelativeToRect(QRect(caret.left(), caret.top(), 1, caret.height()),
                                    m_intputTextView->viewport(), Qt::TopEdge);
}

void QBIMConversationInputViewController::insertMentionContact(const ContactPtr& contact) {
    if (!contact) {
        return;
    }
    // Choosing ends the wish for the list, also when a contact is inserted without going through
    // the picker.
    m_mentionWanted = false;
    m_intputTextView->addContact(contact);
    m_intputTextView->setFocus(Qt::OtherFocusReason);
}

void QBIMConversationInputViewController::invalidateUserAttributedRangeAtRange(int location,
                                                                               int length) {
    if (!shouldMentionMember()) {
        return;
    }
    // Deleting part of a mentioned name breaks the mention. It is cleared so that a person whose
    // name is no longer whole is not notified by the next send.
    m_intputTextView->clearMentionsOverlapping(location, length);
}

bool QBIMConversationInputViewController::mentionPickerTakesKey(int key) {
    // With no list on screen, the arrows, Return and Escape keep their usual meaning in the text.
    if (!m_mentionVC || !m_mentionVC->isShown()) {
        return false;
    }
    switch (key) {
        case Qt::Key_Up:
            m_mentionVC->moveSelection(-1);
            return true;
        case Qt::Key_Down:
            m_mentionVC->moveSelection(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // The picker's answer is passed on: if it chose nothing, the key goes to the text view
            // like other keys.
            return m_mentionVC->chooseSelected();
        case Qt::Key_Escape:
            closeMentionPopover();
            return true;
        default:
            return false;
    }
}

void QBIMConversationInputViewController::closeMentionPopover() {
    // Cleared even when no picker exists, so that an answer still on its way is ignored.
    m_mentionWanted = false;
    if (m_mentionVC) {
        m_mentionVC->close();
    }
}

void QBIMConversationInputViewController::closeEmojiPopover() {
    // The picker is closed but kept for the next use.
    if (m_emojiVC) {
        m_emojiVC->close();
    }
}
