#pragma once

#include "ui/kit/QBContactListPersonCellView.h"

// A person row of the directory tree: a person row whose picture starts at the row's depth in
// the tree, under its branch's name.
class QBContactListEnterpriseAddressCellView : public QBContactListPersonCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListEnterpriseAddressCellView"); }

    explicit QBContactListEnterpriseAddressCellView(QWidget* parent = nullptr);

    // Depth in the tree: 1 for the people of a top-level branch.
    void setLevel(int level);
    int level() const { return m_level; }

private:
    int m_level = 0;
};
