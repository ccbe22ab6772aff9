#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <utility>
#include <vector>

#include "ui/kit/QBBaseScrollView.h"
#include "ui/kit/QBTableRowHeights.h"

class ExtendedTableViewDelegate;
class QBBaseTableRowView;
class QBTableViewDataSource;

// A view-based table of one column. The data source gives the number of rows, each row's height
// and, while a row is in the viewport, its row view and cell view. Only rows in the viewport
// have views: a row that scrolls out gives its views back to a pool by identifier, and the data
// source gets them again from makeViewWithIdentifier(). Heights are asked once and kept until
// the table is told rows changed, so a million rows cost a few bytes each and no widgets.
//
// Inserting or removing rows above the first visible row keeps what is on screen where it is.
// Left and right clicks on rows go to the extended delegate with the row under the pointer at
// the press, after the table's own handling (single selection on a left click). With the
// keyboard focus, Up, Down, Home and End move the selection over the rows the data source lets
// be reached by keys and bring it into view; Return, Enter and Space act on the selected row,
// Right and Left open and close it (a tree's branch); all go to the extended delegate too. Once
// the keys moved the selection, or brought the focus by Tab, the selected row shows a bar at its
// left edge for as long as the keys stay here; a press of the pointer takes it away, so a mouse
// user never sees it.
class QBBaseTableView : public QBBaseScrollView {
    Q_OBJECT

public:
    explicit QBBaseTableView(QWidget* parent = nullptr);
    ~QBBaseTableView() override;

    void setDataSource(QBTableViewDataSource* dataSource);
    QBTableViewDataSource* dataSource() const;
    void setExtendedDelegate(ExtendedTableViewDelegate* delegate);
    ExtendedTableViewDelegate* extendedDelegate() const;

    // A spare view made under that identifier, taken out of the pool; nullptr when there is
    // none, and the caller makes one and gives it the identifier.
    QWidget* makeViewWithIdentifier(const QString& identifier);
    template <typename View>
    View* makeView(const QString& identifier) {
        return dynamic_cast<View*>(makeViewWithIdentifier(identifier));
    }
    static void setViewIdentifier(QWidget* view, const QString& identifier);
    static QString viewIdentifier(const QWidget* view);
    // A spare view of that class (under its class's identifier()), or a new one given it.
    template <typename View>
    View* dequeueView() {
        auto* view = makeView<View>(View::identifier());
        if (view == nullptr) {
            view = new View();
            setViewIdentifier(view, View::identifier());
        }
        return view;
    }

    // With an estimate above 0 heights are not asked up front: rows start at the estimate and
    // are measured as they come into the viewport, keeping what is on screen in place.
    // Fills the table and its viewport with the colour, whatever the desktop's palette gives
    // the viewport's own role.
    void setBackgroundColor(const QColor& color);

    int estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(int height) { m_estimatedRowHeight = height; }

    void reloadData();
    // Asks the rows' heights and views again.
    void reloadDataForRowIndexes(const std::vector<int>& rows);
    // Asks only the rows' heights again.
    void noteHeightOfRowsWithIndexesChanged(const std::vector<int>& rows);
    // Every row keeps its height as an estimate, to be measured again as it comes into the
    // viewport (or by noteHeightOfRowsWithIndexesChanged): the rows' width changed. Needs an
    // estimated row height above 0. The rows on screen are measured at once.
    void markAllRowsEstimated();
    bool isRowHeightEstimated(int row) const { return m_heights.isEstimated(row); }

    // Whether the last row's bottom is on screen (also for a table shorter than its viewport).
    bool isScrolledToBottom() const;
    void scrollToBottom();
    // A table that keeps its bottom (a chat's) stays scrolled to the bottom, when it was, as
    // rows are measured, reloaded or dropped and as its viewport changes height: the last row
    // stays whole on screen. Others keep their first row on screen in place. Off unless set.
    void setKeepsBottom(bool keeps) { m_keepsBottom = keeps; }
    bool keepsBottom() const { return m_keepsBottom; }
    // Rows the data source has already added or dropped.
    void insertRows(int row, int count = 1);
    // Rows the data source has already put in front of all others: what is on screen stays
    // where it is, also when the list was scrolled to its very top (a chat's older page).
    void insertRowsAbove(int count);
    void removeRows(int row, int count = 1);

    int numberOfRows() const { return m_heights.count(); }
    // In viewport coordinates; -1 when no row is there.
    int rowAtPoint(const QPoint& point) const;
    // In content coordinates (the first row's top at 0).
    QRect rectOfRow(int row) const;
    void scrollRowToVisible(int row);
    // Scrolls the row's top to the top of the viewport (as far as the content allows).
    void scrollRowToTop(int row);
    // The rows that have views now, first and last; (-1, -1) when none.
    std::pair<int, int> rowsInViewport() const;
    QBBaseTableRowView* rowViewAtRow(int row) const;
    QWidget* viewAtRow(int row) const;

    // On by default; off leaves those keys to the scroll area (a chat scrolls with them).
    void setSelectsRowsWithKeys(bool selects) { m_selectsRowsWithKeys = selects; }
    bool selectsRowsWithKeys() const { return m_selectsRowsWithKeys; }

    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);  // -1 clears the selection

    // A widget that moves this list's selection with its own keys (a search field over its
    // results): while it has the keys, the selected row reads as focused to a screen reader.
    void setKeyboardOwner(QWidget* owner) { m_keyboardOwner = owner; }
    // Whether the keys that move the selection are here: the table's or its owner's.
    bool holdsKeys() const;
    // Tells a screen reader the selected row has the focus, while the keys are here: the keys
    // move the selection, not Qt's focus. The owner calls it after moving the selection with its
    // keys, which also marks the row.
    void announceSelectedRow();
    // Opens the selected row's menu as a right click on it would.
    void openMenuOfSelectedRow();
    // What Return on the row does: selects it and has the delegate act on it. A screen
    // reader's press on a row comes here.
    void activateRow(int row);
    // The row a row view of this table shows; -1 for a spare view or another table's.
    int rowOfRowView(const QBBaseTableRowView* rowView) const;

    // Where the menu of a row opens, on screen: where it was right-clicked, or the selected row
    // when the keys asked for it.
    QPoint menuPoint() const { return m_menuPoint; }
    void deselectAll() { selectRow(-1); }

    // Views made for rows and still alive, in use or spare.
    int rowViewCount() const;

Q_SIGNALS:
    void selectionDidChange();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The menu key (and Shift+F10) open the selected row's menu, as a right click on it does.
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool hasDocument() const override { return true; }

private:
    struct ActiveRow {
        int row;
        QBBaseTableRowView* rowView;
        QWidget* cellView;
        // The data source's identity of what the row showed when bound.
        QVariant identity;
    };

    // What stays put on screen across a change: a row and how far the viewport's top lies
    // below that row's top.
    struct Anchor {
        int row = -1;
        qint64 offset = 0;
        // The table keeps its bottom and was scrolled to it.
        bool atBottom = false;
    };

    int heightFromDataSource(int row);
    // The selected row's mark: shown while the keys are here and were the last to move the
    // selection (or bring the focus).
    bool showsKeyboardMark() const;
    void updateKeyboardMark();
    // The keys acted here: the selected row is where they are.
    void showKeysHere();
    void keyboardFocusChanged(QWidget* old, QWidget* now);
    // Tells a screen reader the selected row is focused, while the keys are here.
    void announceFocus();
    bool isSelectable(int row);
    // The first row from `from` on, going by step (1 or -1), that may be selected; -1 for none.
    int selectableRowFrom(int from, int step);
    // keepAtTop: rows inserted right above the first row on screen stay off screen even when
    // the list is at its very top.
    void insertRowsKeeping(int row, int count, bool keepAtTop);
    void updateScrollRange();
    void layoutRows();
    // Tells a screen reader what the rows on screen, and those that left, say now.
    void noteAccessibleChanges();
    // Puts the row views among the viewport's children in row order.
    void orderRowViews();
    void measureEstimatedRows();
    // Runs the hover blocks of rows that came under or left a still pointer.
    void recheckHover();
    ActiveRow bindRow(int row);
    QVariant identityOfRow(int row);
    // The view that showed the item before a reload (a row without an identity: the view that
    // showed that row, when it is bound again alone).
    QBBaseTableRowView* viewShownBefore(const QVariant& identity, int row) const;
    // The row the selected item went to in a reload; -1 when it is gone or has no identity.
    int rowOfSelectedItem();
    // Grabbing a picture of a window while this table is hidden lays the table out with Qt's
    // updates switched off, and the row views made or bound then keep them off: they would
    // never paint again once shown. This switches them back on.
    void restoreUpdates(QBBaseTableRowView* rowView);
    void releaseRow(const ActiveRow& active);
    void releaseAll();
    void park(QWidget* view);
    void trimPool();
    Anchor anchor() const;
    void restoreAnchor(const Anchor& anchor);
    void setScrollOffset(qint64 offset);
    ActiveRow* activeRow(int row);
    const ActiveRow* activeRow(int row) const;

    QBTableViewDataSource* m_dataSource = nullptr;
    QPointer<QObject> m_dataSourceObject;
    QPointer<QWidget> m_keyboardOwner;
    QPoint m_menuPoint;
    bool m_openingMenu = false;
    bool m_dataSourceIsObject = false;
    ExtendedTableViewDelegate* m_extendedDelegate = nullptr;
    QPointer<QObject> m_extendedDelegateObject;
    bool m_extendedDelegateIsObject = false;

    QBTableRowHeights m_heights;
    int m_estimatedRowHeight = 0;
    std::deque<ActiveRow> m_active;  // consecutive rows, first to last
    QHash<QString, std::vector<QWidget*>> m_pool;
    // The spare view the row being bound takes when the data source asks for one of its kind:
    // the row view that showed its item, then the cell already inside that row view.
    QWidget* m_preferredView = nullptr;
    // The rows on screen before a reload, while it binds them again.
    std::vector<ActiveRow> m_shownBefore;
    QVariant m_selectedIdentity;
    int m_selectedRow = -1;
    bool m_selectsRowsWithKeys = true;
    bool m_keysMovedSelection = false;
    // A menu opened from here took the keys: the row it is for stays marked.
    bool m_keysInPopup = false;
    bool m_keepPixels = false;  // a scroll from code that only renumbers what is on screen
    bool m_inLayout = false;
    bool m_keepsBottom = false;
};
