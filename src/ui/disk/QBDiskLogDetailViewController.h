#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBChildPageSlot.h"
#include "ui/shell/QBDiskLogDetailPage.h"

class QBIMConversationTopView;
class QBTextView;

// The disk module's sync-log page: a title bar over read-only text, which is whatever the main
// window gives it (no sync ever writes a log).
class QBDiskLogDetailViewController : public QBBaseViewController, public QBDiskLogDetailPage {
    Q_OBJECT

public:
    static constexpr int kTextTop = 10;

    explicit QBDiskLogDetailViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    void setTopViewTitle(const QString& title) override;
    void setContentViewText(const QString& text) override;

    QBIMConversationTopView* topView();
    QBTextView* contentTextView();

    // A page shown over this one, filling it; nothing in the module sets one yet.
    QBBaseViewController* currentViewController() const { return m_currentPage.current(); }
    void setCurrentViewController(QBBaseViewController* controller);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QBChildPageSlot m_currentPage;
    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBTextView> m_contentTextView;
};
