#pragma once

#include <memory>

#include "ui/kit/QBContactListOrganizationCellView.h"

class QBIMGroupModel;

// A group chat in the search results: the contact lists' group row, filled from a group.
class QBSearchContentGroupCell : public QBContactListOrganizationCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBSearchContentGroupCell"); }

    explicit QBSearchContentGroupCell(QWidget* parent = nullptr);

    // Null: no title and no picture.
    void setGroup(const std::shared_ptr<QBIMGroupModel>& group);

    QBAvatarImageView* avatar() const { return avatarImageView(); }
};
