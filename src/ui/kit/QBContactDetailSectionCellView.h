#pragma once

#include <QString>

#include "ui/kit/QBBaseTableCellView.h"

class QBTextView;

// A section row of a contact's details (the company, "Personal information"): one line of
// selectable text across the row.
class QBContactDetailSectionCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactDetailSectionCellView"); }

    static constexpr int kTitleTop = 5;

    explicit QBContactDetailSectionCellView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    void setFontSize(double fontSize);
    double fontSize() const { return m_fontSize; }

    QBTextView* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactDetailSectionCellView_commonInit();

    double m_fontSize = 14;
    QString m_title;
    QBTextView* m_titleLabel = nullptr;
};
