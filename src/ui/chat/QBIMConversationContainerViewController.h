#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "foundation/QBNotificationCenter.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMSplitViewController.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBContactNameFollower.h"
#include "ui/shell/QBIMConversationContainerPage.h"

class IMMessageMergeView;
class QBContactModel;
class QBHoverImageButton;
class QBIMBaseSidebarViewController;
class QBIMBlankPageViewController;
class QBIMConversationInputViewController;
class QBIMConversationTopView;
class QBUserDefaults;
class QHBoxLayout;
class QStackedWidget;
class QWidget;

// The chat tab's right-hand pane: the open conversation's title over the chat split (its chat
// view above the one input, which keeps the chat views of the last conversations opened), or
// the blank page while none is open.
//
// At the right of the chat a 200-point sidebar shows the group or the person: one group sidebar
// and one person sidebar, each made once and pointed at every chat of its kind. The sidebar
// folds away and spreads again; whether it is folded is one setting for every chat
// ("SideBarIsFold"), kept across restarts.
class QBIMConversationContainerViewController : public QBBaseViewController,
                                                public QBIMConversationContainerPage {
    Q_OBJECT

public:
    // A one-to-one chat's title: the person's name and address.
    static inline const QString kPersonTitleKey = QStringLiteral("%1（%2）");

    static constexpr int kKeptChatViews = QBIMSplitViewController::kKeptChatViews;
    static constexpr int kSidebarWidth = 200;
    static constexpr int kFoldButtonWidth = 10;
    static constexpr int kFoldButtonHeight = 20;
    static constexpr int kFoldButtonTop = 20;
    // The pane reaches the window's right edge, whose resize handle would take a click on a
    // button there: the spread button keeps clear of it.
    static constexpr int kSpreadButtonEdgeInset = QBBaseWindow::kResizeMargin + 3;
    static inline const QString kSideBarIsFoldKey = QStringLiteral("SideBarIsFold");
    static inline const QString kSpreadImage = QStringLiteral("IMSidebarLeft");
    static inline const QString kSpreadHighlightedImage = QStringLiteral("IMSidebarLeft_HL");
    static inline const QString kSpreadKey = QStringLiteral("ShowSidebar");

    // Where the sidebars come from (the group windows live above the chat pages) and where the
    // fold setting is kept. Without a maker that kind of chat has no sidebar.
    struct Sidebars {
        using Maker = std::function<QBIMBaseSidebarViewController*(QObject* owner)>;
        Maker makeGroupSidebar;
        Maker makePersonSidebar;
        // Null: the user's own defaults.
        std::shared_ptr<QBUserDefaults> defaults;
    };

    // Over the current account.
    explicit QBIMConversationContainerViewController(QObject* parent = nullptr);
    explicit QBIMConversationContainerViewController(QBIMChatEnvironment environment,
                                                     QObject* parent = nullptr);
    ~QBIMConversationContainerViewController() override;

    // Before the first conversation is shown.
    void setSidebars(Sidebars sidebars);

    QBBaseViewController* pageViewController() override { return this; }
    void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation) override;

    // The chat view shown; null while none is.
    QBIMChatViewController* currentChatViewController() const;
    const QList<QBIMChatViewController*>& keptChatViewControllers() const;
    QBIMConversationTopView* topView() const { return m_topView; }
    // The chat above its input; made on first use.
    QBIMSplitViewController* splitVC();
    QBIMConversationInputViewController* inputViewController();
    // The multi-select bar (the input's).
    IMMessageMergeView* mergeView();
    QBIMBlankPageViewController* blankPageVC() const { return m_blankPageVC; }
    // The sidebar of the chat shown (placed or folded away); null while no chat with one is
    // shown (the blank page included).
    QBIMBaseSidebarViewController* sidebarVC() const { return m_sidebarVC; }
    QBIMBaseSidebarViewController* groupSidebarVC() const { return m_groupSidebarVC; }
    QBIMBaseSidebarViewController* personSidebarVC() const { return m_personSidebarVC; }
    bool isSidebarPlaced() const;
    // Shown while the sidebar is folded away; a click spreads it again.
    QBHoverImageButton* sidebarSplitBtn();

    void spreadSideBar();
    void foldSideBar();
    void clickSidebarSplitBtn();

protected:
    QWidget* loadView() override;
    void viewDidLayout() override;

private:
    QBIMBaseSidebarViewController* sidebarFor(const Sidebars::Maker& maker,
                                              QBIMBaseSidebarViewController*& kept);
    void chooseSidebar(QBIMBaseSidebarViewController* sidebar);
    void clearSidebarVC();
    bool isFolded() const;
    void setFolded(bool folded);
    void layoutFoldButton();
    // A tips line in the open group chat says the group changed (its name, notice, settings or
    // members, here or at another member's client): the title and the sidebar read it again.
    void observeGroupChanges();
    void receiveMessage(const QBNotification& notification);
    void refreshGroup();
    static QString personTitle(const QBContactModel& contact);

    QBIMChatEnvironment m_environment;
    QBIMConversationTopView* m_topView = nullptr;
    QStackedWidget* m_stack = nullptr;
    QBIMBlankPageViewController* m_blankPageVC = nullptr;
    QHBoxLayout* m_body = nullptr;
    Sidebars m_sidebars;
    QBIMBaseSidebarViewController* m_groupSidebarVC = nullptr;
    QBIMBaseSidebarViewController* m_personSidebarVC = nullptr;
    QBIMBaseSidebarViewController* m_sidebarVC = nullptr;
    QBHoverImageButton* m_sidebarSplitBtn = nullptr;
    QBIMSplitViewController* m_splitVC = nullptr;
    std::shared_ptr<QBIMConversationModel> m_conversation;
    QBContactNameFollower m_titleFollower;
};
