#pragma once

#include <QString>

class QBBaseViewController;

// What the main window needs of the disk module's sync-log page.
class QBDiskLogDetailPage {
public:
    virtual ~QBDiskLogDetailPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    virtual void setTopViewTitle(const QString& title) = 0;
    // Replaces the whole text of the page.
    virtual void setContentViewText(const QString& text) = 0;
};
