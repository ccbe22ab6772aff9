#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "ui/chat/QBIMBlankPageViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTextView.h"
#include "ui/shell/QBIMNoticeDetailPage.h"

class QBPublicNoticeModel;

// The public-notice detail: the subject in the title bar and the notice's text under it, or a
// blank page while no notice is chosen.
class QBIMNoticeDetailViewController : public QBBaseViewController, public QBIMNoticeDetailPage {
    Q_OBJECT

public:
    static constexpr int kTextTop = 10;
    // Room between the text and the page's sides, and the text's size in points.
    static constexpr int kTextSideMargin = 20;
    static constexpr double kTextFontSize = 14;

    explicit QBIMNoticeDetailViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    void setupNotice(const std::shared_ptr<QBPublicNoticeModel>& notice) override;
    void setBackNotice(std::function<void()> block) override { m_backNotice = std::move(block); }

    // The text a notice's content shows as: its lines kept, each break one line feed.
    static QString displayText(const QString& content);

    QBIMConversationTopView* topView() const { return m_topView; }
    QBTextView* contentTextView() const { return m_contentTextView; }
    QBIMBlankPageViewController* blankPageVC() const { return m_blankPageVC; }
    bool isBlankPageShown() const;

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void setupBlankPage();
    void keepTextClearOfTheSides();

    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBTextView> m_contentTextView;
    QPointer<QBIMBlankPageViewController> m_blankPageVC;
    std::function<void()> m_backNotice;
};
