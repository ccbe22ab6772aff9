/*
 * Declares a cell whose picture is the same for each row, so that only the title comes from the
 * model.
 */
#pragma once

#include "ui/kit/QBContactListBaseCellView.h"
#include "ui/kit/QBContatctListCellViewDepartmentItem.h"

class QBLabel;
class QLabel;

// A row that opens another list: the department picture and a large title.
class QBContactListCategoryCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListCategoryCellView"); }
    static inline const QString kImageName = QStringLiteral("ContactDepartment");

    explicit QBContactListCategoryCellView(QWidget* parent = nullptr);

    void setupWithModel(const QBContatctListCellViewDepartmentItem& item);
    // Gives the title the same colour for both styles, so the argument has no effect.
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;

    QLabel* avatarImageView() const { return m_avatar; }
    QBLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Both labels are made in the constructor as children of the cell, which deletes them.
    QLabel* m_avatar = nullptr;
    QBLabel* m_titleLabel = nullptr;
};
