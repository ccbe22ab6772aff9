#pragma once

#include <functional>
#include <memory>

class QBBaseViewController;
class QBBranchInfo;
class QBContactModel;

// What the main window needs of the contacts tab's list.
class QBContactListPage {
public:
    virtual ~QBContactListPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    virtual void setDidSelectedEmplyoeesBlock(
        std::function<void(const std::shared_ptr<QBContactModel>&)> block) = 0;
    virtual void setDidSelectedBranchBlock(std::function<void(const QBBranchInfo&)> block) = 0;
    // Run when the list switches its inner tab or goes back: the detail side shows its blank page.
    virtual void setShowBlankPageBlock(std::function<void()> block) = 0;
};
