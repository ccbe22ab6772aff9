#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The row of a QBBaseTableView: holds the row's cell view over its whole area, turns light grey
// while the pointer is over it and paints the selection. Subclasses answer identifier() with
// their own class name and may override paintSelection(). Screen readers see a list item named by
// the texts its cell shows (QBTableRowAccessible).
class QBBaseTableRowView : public QWidget {
    Q_OBJECT

public:
    explicit QBBaseTableRowView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBBaseTableRowView"); }

    static QColor hoverColor();  // EF EF EF

    QWidget* cellView() const { return m_cellView; }
    void setCellView(QWidget* cellView);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void paintSelection(QPainter* painter, const QRect& rect);

private:
    void commonInit();

    QPointer<QWidget> m_cellView;
    bool m_selected = false;
};
