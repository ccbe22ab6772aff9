#pragma once

#include <QString>

// A contact-list row that opens another list (the personal address book).
struct QBContatctListCellViewDepartmentItem {
    QString title;
};
