/*
 * Builds the notice page, lays it out by hand and runs the owner's save. loadGroupNotice() fills
 * the page and picks the role: an owner gets an editable field with two buttons, others a
 * read-only text over a hint. confirm() compares the field with m_shownNotice, sends a change
 * through m_groupOp, then fetches the group again through m_groupMgr. After that saved() closes
 * the page and hands the group to the block, while saveFailed() leaves it open. Callbacks hold a
 * QPointer because the page can be closed during a save.
 */
#include "ui/groups/GroupNoticeViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/groups/QBIMGroupNoticeTextView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

const QColor kAccent(0x3E, 0x82, 0xDC);
const QColor kHintColor(0x80, 0x80, 0x80);

QPushButton* makeButton(QWidget* parent, const QString& title, const QColor& text,
                        const QColor& background) {
    auto* button = new QPushButton(title, parent);
    button->setFont(QBLabel::systemFont(GroupNoticeViewController::kButtonFontSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title);
    button->setFlat(true);
    // The border takes the accent on both buttons, and the disabled rule repeats the normal
    // colours, so OK looks the same while a save keeps it disabled.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px "
                                         "solid %3; border-radius: 5px; }"
                                         "QPushButton:disabled { color: %1; background: %2; }")
                              .arg(text.name(), background.name(), kAccent.name()));
    // Hidden until loadGroupNotice() knows the role; only an owner gets the buttons.
    button->hide();
    return button;
}

}  // namespace

GroupNoticeViewController::Environment GroupNoticeViewController::Environment::forCurrentAccount() {
    return Environment{}.withDefaults();
}

// Works on a copy and fills only the empty parts, so a caller can supply one and take the other
// from the current account. The data comes first because the group operations are made from its
// account; without data, groupOp stays as it was given.
GroupNoticeViewController::Environment GroupNoticeViewController::Environment::withDefaults()
    const {
    Environment filled = *this;
    if (!filled.data) {
        filled.data = QBIMChatEnvironment::forCurrentAccount().data;
    }
    if (!filled.groupOp && filled.data) {
        filled.groupOp = QBIMGroupOperations::initWithAccount(filled.data->account());
    }
    return filled;
}

GroupNoticeViewController::GroupNoticeViewController(Environment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

GroupNoticeViewController::~GroupNoticeViewController() = default;

QWidget* GroupNoticeViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("GroupNoticeViewController"));
    QBViewExtension::setBackgroundColor(view, Qt::white);

    m_groupNoticeTitleView = new QBLabel(view);
    m_groupNoticeTitleView->setFontSize(kTitleFontSize);
    m_groupNoticeTitleView->setTextColor(Qt::black);
    m_groupNoticeTitleView->setAlignment(Qt::AlignCenter);
    m_groupNoticeTitleView->setText(QBLocalized(kGroupNoticeKey));

    m_groupNoticeContentView = new QBIMGroupNoticeTextView(view);
    m_groupNoticeContentView->setAccessibleName(QBLocalized(kGroupNoticeKey));
    m_groupNoticeContentView->setEditable(false);

    // OK stands left of Cancel: made first, Tab reaches it first.
    m_confirmButton = makeButton(view, QBLocalized(kConfirmTitleKey), Qt::white, kAccent);
    m_cancelButton = makeButton(view, QBLocalized(kCancelTitleKey), kAccent, Qt::white);
    connect(m_cancelButton, &QPushButton::clicked, this, &GroupNoticeViewController::cancel);
    connect(m_confirmButton, &QPushButton::clicked, this, &GroupNoticeViewController::confirm);

    m_noLimitView = new QWidget(view);
    m_noLimitView->hide();
    m_noLimitLabel = new QBLabel(m_noLimitView);
    m_noLimitLabel->setFontSize(kHintFontSize);
    m_noLimitLabel->setTextColor(kHintColor);
    m_noLimitLabel->setAlignment(Qt::AlignCenter);
    m_noLimitLabel->setText(QBLocalized(kModifyGroupNoticesKey));
    m_noLimitLabel->setAccessibleName(QBLocalized(kModifyGroupNoticesKey));

    // Our own sentence, on as many lines as the width needs.
    m_cutNoteLabel = new QLabel(view);
    m_cutNoteLabel->setObjectName(QStringLiteral("GroupNoticeCutNote"));
    m_cutNoteLabel->setTextFormat(Qt::PlainText);
    m_cutNoteLabel->setWordWrap(true);
    m_cutNoteLabel->setFont(QBLabel::systemFont(kHintFontSize));
    QPalette noteColors = m_cutNoteLabel->palette();
    noteColors.setColor(QPalette::WindowText, kHintColor);
    m_cutNoteLabel->setPalette(noteColors);
    m_cutNoteLabel->setForegroundRole(QPalette::WindowText);
    m_cutNoteLabel->hide();

    return view;
}

// The environment is resolved when the view loads, not in the constructor. Either result may stay
// null: without m_groupOp confirm() sends nothing, without m_groupMgr it skips the fetch after a
// save.
void GroupNoticeViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    const Environment filled = m_environment.withDefaults();
    m_groupOp = filled.groupOp;
    m_groupMgr = filled.data ? filled.data->groupMgr() : nullptr;
    layoutParts();
}

void GroupNoticeViewController::viewDidLayout() {
    layoutParts();
}

// Also called by loadGroupNotice(), because the cut note may have appeared or gone without any
// change of size.
void GroupNoticeViewController::layoutParts() {
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();
    const int titleHeight = m_groupNoticeTitleView->sizeHint().height();
    m_groupNoticeTitleView->setGeometry(kMargin, kMargin, std::max(0, width - 2 * kMargin),
                                        titleHeight);
    // The text keeps the margin on both sides, and above the buttons when the window is short.
    const int buttonTop = height - kMargin - kButtonHeight;
    const int contentTop = kMargin + titleHeight + kMargin;
    // The note about a cut notice takes its height from the text above the buttons.
    const int textWidth = std::max(0, width - 2 * kMargin);
    // isHidden() and not isVisible(): while the window is not yet shown none of its children is
    // visible, but a note that is due to appear must already get its room.
    const int note = m_cutNoteLabel->isHidden() ? 0 : m_cutNoteLabel->heightForWidth(textWidth);
    const int noteGap = note > 0 ? kNoteGap : 0;
    // At 312 by 395 with a title 17 high, buttonTop is 355 and contentTop 37, which leaves 308,
    // less than kContentHeight. A note 30 high takes 4 + 30 more, so the text gets 274. The outer
    // max keeps a very short window from giving a negative height.
    const int contentHeight =
        std::max(0, std::min(kContentHeight, buttonTop - kMargin - contentTop - noteGap - note));
    m_groupNoticeContentView->setGeometry(kMargin, contentTop, textWidth, contentHeight);
    m_cutNoteLabel->setGeometry(kMargin, contentTop + contentHeight + noteGap, textWidth, note);
    // Placed from the right edge: at a width of 312 Cancel starts at 187 and OK at 62; at 260 OK
    // still starts at 10.
    const int cancelLeft = width - kButtonGap - kButtonWidth;
    m_cancelButton->setGeometry(cancelLeft, buttonTop, kButtonWidth, kButtonHeight);
    m_confirmButton->setGeometry(cancelLeft - kButtonGap - kButtonWidth, buttonTop, kButtonWidth,
                                 kButtonHeight);
    // The hint takes the same strip as the buttons, which works because loadGroupNotice() shows
    // either the one or the other.
    m_noLimitView->setGeometry(0, height - kMargin - kHintViewHeight, width, kHintViewHeight);
    m_noLimitLabel->setGeometry(0, kHintViewHeight - kHintBottom - kHintHeight, width, kHintHeight);
}

void GroupNoticeViewController::loadGroupNotice(const QString& notice, bool isOwner,
                                                const GroupPtr& group) {
    // Called for its effect: loadView() must have created the widgets used below.
    view();
    m_notice = notice;
    m_isOwner = isOwner;
    m_group = group;
    m_groupNoticeContentView->setEditable(isOwner);
    m_confirmButton->setVisible(isOwner);
    m_cancelButton->setVisible(isOwner);
    m_noLimitView->setVisible(!isOwner);
    showNotice(notice);
    // Read back from the field rather than copied from the argument, since the field may hold only
    // the start of a long notice. confirm() reads the field the same way, so an untouched cut
    // notice counts as unchanged.
    m_shownNotice = m_groupNoticeContentView->noticeText();
    const QString note = QBLocalized(isOwner ? kCutForOwnerKey : kCutForMemberKey);
    m_cutNoteLabel->setText(note);
    m_cutNoteLabel->setAccessibleName(note);
    m_cutNoteLabel->setVisible(m_groupNoticeContentView->isNoticeCut());
    layoutParts();
}

// Relies on m_isOwner being set already. For a blank notice an owner gets an empty field with a
// placeholder, others the same sentence as real text.
void GroupNoticeViewController::showNotice(const QString& notice) {
    const bool blank = QBString::isBlank(notice);
    // The owner writes into an empty editor (the "no notice" text is only a placeholder, so it
    // can never be saved as the notice); others read the text.
    m_groupNoticeContentView->setPlaceholderText(m_isOwner ? QBLocalized(kNoGroupNoticeKey)
                                                           : QString());
    if (blank && m_isOwner) {
        m_groupNoticeContentView->setNotice(QString());
        return;
    }
    m_groupNoticeContentView->setNotice(blank ? QBLocalized(kNoGroupNoticeKey) : notice);
}

void GroupNoticeViewController::confirm() {
    if (m_saving || !m_isOwner || !m_group) {
        return;
    }
    const QString text = m_groupNoticeContentView->noticeText();
    // A blank text stops here, before the comparison, so OK on an empty field neither sends nor
    // closes.
    if (QBString::isBlank(text) || !m_groupOp) {
        return;
    }
    // Nothing changed: no post, and no line telling every member it changed.
    if (text == m_shownNotice) {
        cancel();
        return;
    }
    // Set together with the disabled button and cleared with it in saved() and saveFailed(), so a
    // second confirm() during the save or the fetch after it does nothing.
    m_saving = true;
    m_confirmButton->setEnabled(false);
    QPointer<GroupNoticeViewController> self(this);
    const GroupPtr group = m_group;
    const std::shared_ptr<QBIMGroupManager> groups = m_groupMgr;
    m_groupOp->setGroupNotice(
        group, text,
        [self, group, groups] {
            if (!self) {
                return;
            }
            // Without a manager there is nothing to fetch with; the save still counts, and the
            // group that was sent goes back.
            if (!groups) {
                self->saved(group);
                return;
            }
            groups->updateGroupInfoWithGroupId(
                group->groupId(), true,
                [self](const GroupPtr& fetched) {
                    if (self) {
                        self->saved(fetched);
                    }
                },
                [self, group](const QBError&) {
                    // The notice is stored: the group as kept goes back.
                    if (self) {
                        self->saved(group);
                    }
                });
        },
        [self](const QBError&) {
            if (self) {
                self->saveFailed();
            }
        });
}

void GroupNoticeViewController::saved(const GroupPtr& group) {
    m_saving = false;
    m_confirmButton->setEnabled(true);
    // Taken first: closing may end the window that owns the handler.
    const GroupBlock block = m_vcBlock;
    // Closes the page before the block runs; from here on only the local copy and the argument are
    // used, not a member.
    cancel();
    if (group && block) {
        block(group);
    }
}

void GroupNoticeViewController::saveFailed() {
    m_saving = false;
    m_confirmButton->setEnabled(true);
    // The owner's text stays in the editor, to be saved again or cancelled.
    ZRHudAlert::alertWithWindow(view()->window(), ZRHudAlert::kTypeError,
                                QBLocalized(kSaveFailedKey));
}

void GroupNoticeViewController::cancel() {
    Q_EMIT closeWindow();
}

// This getter and those below call view() first, because the widget pointers are null until
// loadView() has run.
QBLabel* GroupNoticeViewController::groupNoticeTitleView() {
    view();
    return m_groupNoticeTitleView;
}

QBIMGroupNoticeTextView* GroupNoticeViewController::groupNoticeContentView() {
    view();
    return m_groupNoticeContentView;
}

QPushButton* GroupNoticeViewController::confirmButton() {
    view();
    return m_confirmButton;
}

QPushButton* GroupNoticeViewController::cancelButton() {
    view();
    return m_cancelButton;
}

QWidget* GroupNoticeViewController::noLimitView() {
    view();
    return m_noLimitView;
}

QBLabel* GroupNoticeViewController::noLimitLabel() {
    view();
    return m_noLimitLabel;
}

QLabel* GroupNoticeViewController::cutNoteLabel() {
    view();
    return m_cutNoteLabel;
}
