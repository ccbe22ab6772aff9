#pragma once

#include <functional>
#include <memory>

class QBBaseViewController;
class QBPublicNoticeModel;

// What the main window needs of the public-notice detail, whichever page provides it.
class QBIMNoticeDetailPage {
public:
    virtual ~QBIMNoticeDetailPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    // Shows the notice; null shows the blank page.
    virtual void setupNotice(const std::shared_ptr<QBPublicNoticeModel>& notice) = 0;
    // Run by the page's back action.
    virtual void setBackNotice(std::function<void()> block) = 0;
};
