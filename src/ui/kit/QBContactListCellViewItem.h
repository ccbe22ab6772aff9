#pragma once

#include <QImage>
#include <QString>

// What one person row of a contact list shows.
struct QBContactListCellViewItem {
    QString title;     // the display name
    QString subTitle;  // the address
    // The right-hand note, such as the text of kNotUsingRemarkKey.
    QString remark;
    // Kind of row; 0 for a person. No cell reads it.
    qint32 type = 0;
    QString headImageUrl;
    // Shown until the picture arrives, and for good when it cannot be loaded.
    QImage avatarPlaceHolder;

    // The note on people who do not use the product yet.
    static inline const QString kNotUsingRemarkKey = QStringLiteral("未使用羽函");
};
