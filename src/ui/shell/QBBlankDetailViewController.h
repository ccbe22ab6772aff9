#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBContactDetailPage.h"
#include "ui/shell/QBDiskDetailPage.h"
#include "ui/shell/QBDiskListPage.h"
#include "ui/shell/QBDiskLogDetailPage.h"
#include "ui/shell/QBIMConversationContainerPage.h"
#include "ui/shell/QBIMNoticeDetailPage.h"
#include "ui/shell/QBIMNoticeListPage.h"

// The detail pane of a tab whose own pages this build does not have: a title bar naming what
// was opened (a conversation's peer, a person, a department) over an empty page, or nothing at
// all while nothing is open. It also stands in for the disk and notice modules' pages: a titled
// empty page, or nothing for a side list.
class QBBlankDetailViewController : public QBBaseViewController,
                                    public QBIMConversationContainerPage,
                                    public QBContactDetailPage,
                                    public QBDiskListPage,
                                    public QBDiskDetailPage,
                                    public QBDiskLogDetailPage,
                                    public QBIMNoticeListPage,
                                    public QBIMNoticeDetailPage {
    Q_OBJECT

public:
    static constexpr int kTopBarHeight = 60;

    explicit QBBlankDetailViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }

    void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation) override;
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact) override;
    void setupWithBranch(const QBBranchInfo& branch) override;
    void showBlankPage() override;

    void setDidSelectedDiskBlock(std::function<void(qint64 row)> block) override;
    void setTopViewTitle(const QString& title) override;
    void setContentViewText(const QString& text) override;

    void setDidSelectedNoticeBlock(std::function<void(const NoticePtr&)> block) override;
    void setupNotice(const std::shared_ptr<QBPublicNoticeModel>& notice) override;
    void setBackNotice(std::function<void()> block) override;

    // The title shown ("" on the blank page) and what the page was set up with last.
    QString title() const;
    const std::shared_ptr<QBIMConversationModel>& conversation() const { return m_conversation; }
    QBLabel* titleLabel();

protected:
    QWidget* loadView() override;

private:
    void setTitle(const QString& title);

    QPointer<QBLabel> m_titleLabel;
    QPointer<QWidget> m_topBar;
    std::shared_ptr<QBIMConversationModel> m_conversation;
};
