#pragma once

#include <QtGlobal>

#include <functional>

class QBBaseViewController;

// What the main window needs of the disk module's side list, whichever page provides it.
class QBDiskListPage {
public:
    virtual ~QBDiskListPage() = default;

    virtual QBBaseViewController* pageViewController() = 0;
    // Told the row the user chose: 0 the settings page, 1 the sync log.
    virtual void setDidSelectedDiskBlock(std::function<void(qint64 row)> block) = 0;
};
