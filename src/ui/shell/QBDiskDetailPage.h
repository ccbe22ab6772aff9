#pragma once

#include <QString>

class QBBaseViewController;

// What the main window needs of the disk module's settings page.
class QBDiskDetailPage {
public:
    virtual ~QBDiskDetailPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    virtual void setTopViewTitle(const QString& title) = 0;
};
