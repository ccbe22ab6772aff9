#pragma once

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QWidget>

// The row of a QBBaseTableView: holds the row's cell view over its whole area, turns light grey
// while the pointer is over it and paints the selection. The row the keys are on shows a bar in
// the keyboard's accent colour along its left edge, over its cell, which may paint itself opaque.
// Subclasses answer identifier() with their own class name and may override paintSelection().
// Screen readers see a list item named by the texts its cell shows (QBTableRowAccessible).
class QBBaseTableRowView : public QWidget {
    Q_OBJECT

public:
    explicit QBBaseTableRowView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBBaseTableRowView"); }

    static QColor hoverColor();  // EF EF EF
    // The width of the bar that marks the row the keys are on; cells keep their content clear
    // of it.
    static constexpr int kKeyboardMarkWidth = 4;

    QWidget* cellView() const { return m_cellView; }
    void setCellView(QWidget* cellView);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Set by the table on its selected row while the keys are there and moved it; a marked row
    // is selected.
    bool isKeyboardMarked() const { return m_keyboardMarked; }
    void setKeyboardMarked(bool marked);

    // What the row says to a screen reader may have changed (bound to another item, selected).
    void markAccessibleChanged() { m_accessibleChanged = true; }
    // Tells a screen reader what changed since it was last told, once the row is in place: the
    // row came into the list or left it (to the pool), its name, its selected, checked or
    // expanded state. A client keeps its own copy of each object's name and states, so a
    // reused view that says nothing would be read with another item's old text.
    void noteAccessibleChange();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void paintSelection(QPainter* painter, const QRect& rect);

private:
    void commonInit();
    QRect keyboardMarkRect() const;

    // What a screen reader was last told of the row.
    struct Told {
        bool shown = false;
        QString name;
        QAccessible::State states;
    };

    QPointer<QWidget> m_cellView;
    Told m_told;
    bool m_accessibleChanged = false;
    QWidget* m_keyboardMark = nullptr;  // made at the first mark
    bool m_selected = false;
    bool m_keyboardMarked = false;
};
