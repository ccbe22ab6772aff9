/*
 * Declares the cell, which keeps the address and the selected flag itself, so both getters answer
 * without asking the widgets.
 */
#pragma once

#include "ui/kit/QBBaseTableCellView.h"

class QBLabel;
class QLabel;

// One stored address in the login history list, with a check mark when it is the typed one.
class QBLoginHistoryCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBLoginHistoryCellView"); }
    static constexpr int kImageSize = 10;
    static constexpr int kImageRightInset = 5;
    // Together the insets, the gap and the mark take 27 of the row's width (10 + 2 + 10 + 5); the
    // label gets the rest.
    static constexpr int kLabelLeftInset = 10;
    static constexpr int kLabelHeight = 20;
    static constexpr int kLabelToImage = 2;
    static constexpr double kFontSize = 15;

    explicit QBLoginHistoryCellView(QWidget* parent = nullptr);

    const QString& account() const { return m_account; }
    void setAccount(const QString& account);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool isSelected);

    QBLabel* accountLabel() const { return m_accountLabel; }
    QLabel* selectedImageView() const { return m_selectedImageView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_account;
    bool m_isSelected = false;
    // Both widgets are created as children of the cell, which deletes them with itself.
    QBLabel* m_accountLabel = nullptr;
    QLabel* m_selectedImageView = nullptr;
};
