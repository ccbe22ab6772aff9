#pragma once

#include <memory>

class QBBaseViewController;
class QBBranchInfo;
class QBContactModel;

// What the main window needs of the contacts tab's detail side.
class QBContactDetailPage {
public:
    virtual ~QBContactDetailPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    virtual void setupWithContact(const std::shared_ptr<QBContactModel>& contact) = 0;
    virtual void setupWithBranch(const QBBranchInfo& branch) = 0;
    virtual void showBlankPage() = 0;
};
