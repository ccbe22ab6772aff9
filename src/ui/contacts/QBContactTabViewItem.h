#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

// One tab of the contacts list's tab strip.
struct QBContactTabViewItem {
    // Which page: kEnterprise, kPersonal or kGroupChat.
    qint32 vcType = 0;
    QPixmap normalImage;
    QPixmap highlightImage;
    // The strip does not use it; the list sets it to the normal image.
    QPixmap mouseEnteredImage;
    QString toolTip;
    // What a screen reader says for the tab: the title of its page.
    QString accessibleName;
    std::function<void()> clickBlock;

    static constexpr qint32 kEnterprise = 0;
    static constexpr qint32 kPersonal = 1;
    static constexpr qint32 kGroupChat = 2;
};
