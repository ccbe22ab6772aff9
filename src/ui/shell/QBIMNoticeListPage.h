#pragma once

#include <functional>
#include <memory>

class QBBaseViewController;
class QBPublicNoticeModel;

// What the main window needs of the public-notice list, whichever page provides it.
class QBIMNoticeListPage {
public:
    using NoticePtr = std::shared_ptr<QBPublicNoticeModel>;

    virtual ~QBIMNoticeListPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    // Told every notice the user picks.
    virtual void setDidSelectedNoticeBlock(std::function<void(const NoticePtr&)> block) = 0;
};
