#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBContactModel;
class QBPopover;

// The list of group members that comes up over the chat input when "@" is typed. It shows
// exactly the members it is given, in their order, and hands the one picked to its block.
//
// It lives in a popover that never takes the focus (typing goes on in the input, and a deletion
// there closes it): a frameless tool window shown without activation, closed by a press outside
// it, Escape, or its anchor going away. The input may drive it with moveSelection() and
// chooseSelected() for Up, Down and Return. Made once by the input area and reused; each
// showing (and each new list) starts with the first row highlighted and nothing picked, so the
// same member can be picked again. Main thread only.
class QBIMMentionMenbersViewController : public QBBaseViewController,
                                         public QBTableViewDataSource,
                                         public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Member = std::shared_ptr<QBContactModel>;
    using Members = QList<Member>;
    using MenbersBlock = std::function<void(Member)>;

    static constexpr int kRowHeight = 30;
    static constexpr int kWidth = 100;
    // The list grows from kWidth up to this to show its longest name whole ("Everyone" beside
    // a scroll bar); longer names are cut.
    static constexpr int kMaxWidth = 220;
    // Measured of each name: a longer one is cut anyway.
    static constexpr qsizetype kMeasuredNameLength = 48;
    // Up to this many rows the list is as high as its rows; more scroll in a fixed height.
    static constexpr int kMaxRowsShownWhole = 6;
    static constexpr int kPadding = 10;
    static constexpr int kScrollingHeight = 190;

    explicit QBIMMentionMenbersViewController(QObject* parent = nullptr);
    ~QBIMMentionMenbersViewController() override;

    // Replaces the rows; ownerAddress names the group's owner, whose row carries the owner
    // mark (the member's role in this group is kept here, never on the shared contact, so one
    // group's roles do not show in another). While shown, the list, its size and its place
    // follow at once and nothing stays picked.
    void setMembers(Members members, const QString& ownerAddress = QString());
    const Members& members() const { return m_members; }
    const QString& ownerAddress() const { return m_ownerAddress; }

    // Gets the member of the row picked by a click or by chooseSelected(), once per pick.
    void setMenbersBlock(MenbersBlock block);

    // The popover's content size for that many rows: 100 wide, 30 a row + 10 high up to six
    // rows, 190 high for more.
    static QSize contentSizeForRowCount(int rows);
    // The size shown: contentSizeForRowCount, wider where a name (and the owner mark, and the
    // scroll bar of a long list) needs it, up to kMaxWidth.
    QSize contentSize() const;

    // Shows the list in its popover beside rect (anchor's coordinates) on the preferred edge,
    // sized for the rows, with nothing picked. Shown again: moves to the new anchor.
    void showRelativeToRect(const QRect& rect, QWidget* anchor,
                            Qt::Edge preferredEdge = Qt::TopEdge);
    // Hides it; nothing when it is not shown.
    void close();
    bool isShown() const;
    // The popover the list is shown in (made on first use).
    QBPopover* popover();

    // Moves the highlight by delta rows without picking (from nothing: the first row going
    // down, the last going up), kept within the list and scrolled into view.
    void moveSelection(int delta);
    // Picks the highlighted row's member; false when no row is highlighted.
    bool chooseSelected();
    int selectedRow() const;

    QBBaseTableView* tableView() const { return m_tableView; }

    // ---- the list ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView*, int) override {}

Q_SIGNALS:
    // The popover closed, by close() or by its own rules (outside press, Escape, anchor gone).
    void closed();

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupBackgrounColor(const QColor& color);
    void viewWillAppear();
    void selectionDidChange();
    void choose(int row);
    void clearSelection();
    // Highlights the row, kept in view, without picking it.
    void highlightRow(int row);

    Members m_members;
    QString m_ownerAddress;
    MenbersBlock m_menbersBlock;
    QPointer<QBBaseTableView> m_tableView;
    QBPopover* m_popover = nullptr;
    // Where it was last shown, so a new list while shown is placed again.
    QRect m_anchorRect;
    QPointer<QWidget> m_anchor;
    Qt::Edge m_edge = Qt::TopEdge;
    // A selection made by moveSelection() (or cleared by the list itself) picks nothing.
    bool m_quietSelection = false;
    // The row highlighted when the last press began: a click on it picks it, although the
    // selection does not change.
    int m_rowSelectedAtPress = -1;
};
