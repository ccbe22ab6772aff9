#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"

class QBIMAccountData;
class QBIMGroupManager;
class QBIMGroupModel;
class QBIMGroupNoticeTextView;
class QBIMGroupOperations;
class QBLabel;
class QLabel;
class QPushButton;

// The content of the group notice window: the notice (the start of a very long one, as much as
// a message row shows), editable with a confirm and a cancel button for those allowed to change
// it, read-only over a hint for everyone else. Under a notice too long to show whole a note says
// so: to a member, that only its start is shown and the rest is kept; to the owner, before he
// edits, that saving a change replaces the whole notice with the text shown.
// Confirming an unchanged text closes the window and sends nothing. Saving sends the text the
// field holds through the group operations, fetches the group again and hands it on; a failed
// save says so and keeps the text written, so it can be saved again.
class GroupNoticeViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using GroupBlock = std::function<void(const GroupPtr&)>;

    // What the window works with: the account's IM data (its group manager) and its group
    // operations. Empty parts are the current account's.
    struct Environment {
        std::shared_ptr<QBIMAccountData> data;
        std::shared_ptr<QBIMGroupOperations> groupOp;

        static Environment forCurrentAccount();
        Environment withDefaults() const;
    };

    static inline const QString kGroupNoticeKey = QStringLiteral("GroupNotice");
    static inline const QString kNoGroupNoticeKey = QStringLiteral("NoGroupNotice");
    static inline const QString kModifyGroupNoticesKey = QStringLiteral("ModifyGroupNotices");
    static inline const QString kSaveFailedKey = QStringLiteral("GroupNoticeSaveFailed");
    // Under a notice too long to show whole, for a member and for the owner.
    static inline const QString kCutForMemberKey = QStringLiteral("GroupNoticeCutForMember");
    static inline const QString kCutForOwnerKey = QStringLiteral("GroupNoticeCutForOwner");
    static inline const QString kCancelTitleKey = QStringLiteral("Cancel");
    static inline const QString kConfirmTitleKey = QStringLiteral("OK");

    static constexpr int kMargin = 10;
    static constexpr double kTitleFontSize = 14;
    static constexpr double kButtonFontSize = 16;
    static constexpr double kHintFontSize = 12;
    static constexpr int kContentHeight = 315;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    // From the view's right edge to the cancel button, and between the two buttons.
    static constexpr int kButtonGap = 45;
    static constexpr int kHintViewHeight = 30;
    static constexpr int kHintHeight = 20;
    static constexpr int kHintBottom = 5;
    // Between the notice and the note under a cut one.
    static constexpr int kNoteGap = 4;

    explicit GroupNoticeViewController(Environment environment, QObject* parent = nullptr);
    ~GroupNoticeViewController() override;

    // Shows the notice (or the "no notice" text when it is blank) with its emoji; isOwner: the
    // account may change it.
    void loadGroupNotice(const QString& notice, bool isOwner, const GroupPtr& group);
    // Saves the text the field holds as the notice. The text as shown, unchanged, is not sent:
    // the window closes. A blank text, or a save already under way, does nothing.
    void confirm();
    // Closes the window (also after a save).
    void cancel();

    // Receives the group fetched after a save, once the window has closed.
    void setVcBlock(GroupBlock block) { m_vcBlock = std::move(block); }

    QBLabel* groupNoticeTitleView();
    QBIMGroupNoticeTextView* groupNoticeContentView();
    QPushButton* confirmButton();
    QPushButton* cancelButton();
    QWidget* noLimitView();
    QBLabel* noLimitLabel();
    // The note under a notice too long to show whole (hidden otherwise).
    QLabel* cutNoteLabel();
    const GroupPtr& group() const { return m_group; }
    const QString& notice() const { return m_notice; }
    bool isOwner() const { return m_isOwner; }
    bool isSaving() const { return m_saving; }

Q_SIGNALS:
    // The window is to close.
    void closeWindow();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void layoutParts();
    void showNotice(const QString& notice);
    void saveFailed();
    void saved(const GroupPtr& group);

    Environment m_environment;
    std::shared_ptr<QBIMGroupOperations> m_groupOp;
    std::shared_ptr<QBIMGroupManager> m_groupMgr;
    QBLabel* m_groupNoticeTitleView = nullptr;
    QBIMGroupNoticeTextView* m_groupNoticeContentView = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_noLimitView = nullptr;
    QBLabel* m_noLimitLabel = nullptr;
    QLabel* m_cutNoteLabel = nullptr;
    GroupPtr m_group;
    QString m_notice;
    // The field's text as the notice was shown: confirming it unchanged sends nothing.
    QString m_shownNotice;
    bool m_isOwner = false;
    bool m_saving = false;
    GroupBlock m_vcBlock;
};
