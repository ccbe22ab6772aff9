#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBContactDetailPage.h"
#include "ui/shell/QBIMConversationContainerPage.h"

// The detail pane of a tab whose own pages this build does not have: a title bar naming what
// was opened (a conversation's peer, a person, a department) over an empty page, or nothing at
// all while nothing is open.
class QBBlankDetailViewController : public QBBaseViewController,
                                    public QBIMConversationContainerPage,
                                    public QBContactDetailPage {
    Q_OBJECT

public:
    static constexpr int kTopBarHeight = 60;

    explicit QBBlankDetailViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }

    void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation) override;
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact) override;
    void setupWithBranch(const QBBranchInfo& branch) override;
    void showBlankPage() override;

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
