#pragma once

#include <QString>

#include "ui/kit/QBBaseTableCellView.h"

class QBLabel;
class QBTextView;

// A title/detail row of a contact's details: the grey title on the left, the detail beside it
// as selectable text that wraps within the rest of the row. In a narrow row (a sidebar) a detail
// with a word that would have to break (a telephone number, an address) goes under the title,
// across the whole row, rather than breaking inside the word.
class QBContactDetailCellView : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactDetailCellView"); }

    static constexpr int kTitleTop = 5;
    static constexpr int kDetailTop = 6;
    static constexpr int kTitleDetailSpacing = 3;

    explicit QBContactDetailCellView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    void setDetail(const QString& detail);
    const QString& detail() const { return m_detail; }
    void setFontSize(double fontSize);
    double fontSize() const { return m_fontSize; }

    QBLabel* titleLabel() const { return m_titleLabel; }
    QBTextView* detailLabel() const { return m_detailLabel; }

    // Where the detail goes in a row of that width: its left edge, the extra room above it
    // (a title line when it goes under the title) and the width it wraps in. What the rows are
    // measured with and laid out by.
    struct DetailPlacement {
        int left = 0;
        int extraTop = 0;
        int width = 1;
    };
    static DetailPlacement detailPlacement(const QString& title, const QString& detail,
                                           double fontSize, int cellWidth);
    // How wide a title is in a row of that font size, and what it leaves the detail beside it.
    static int titleWidth(const QString& title, double fontSize, int cellWidth);
    static int detailWidth(const QString& title, double fontSize, int cellWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactDetailCellView_commonInit();
    void layoutViews();
    void updateAccessibleName();

    double m_fontSize = 12;
    QString m_title;
    QString m_detail;
    QBLabel* m_titleLabel = nullptr;
    QBTextView* m_detailLabel = nullptr;
};
