#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <variant>

#include "ui/contacts/QBContactBaseListViewController.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBContatctListCellViewDepartmentItem.h"
#include "ui/kit/QBSectionTableViewModel.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBContactModel;

// A contacts page that shows one sectioned list: header rows, people, and rows that open
// another list. The personal contacts page and the personal address book are both this page
// with different contents. Clicking a person reports it every time, also when it is already
// selected; headers and rows that open a list are never selected.
class QBContactSectionListViewController : public QBContactBaseListViewController,
                                           public QBTableViewDataSource,
                                           public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Row = std::variant<QBContatctListCellViewDepartmentItem, Contact>;
    using SectionModel = QBSectionTableViewModel<Row>;
    using ContactBlock = std::function<void(const Contact&)>;

    static constexpr int kHeaderHeight = 25;
    // A hidden header still takes a row; it is drawn no higher than this.
    static constexpr int kHiddenHeaderHeight = 0;
    static constexpr int kRowHeight = 54;

    explicit QBContactSectionListViewController(QBContactListEnvironment environment,
                                                QObject* parent = nullptr);

    QBBaseTableView* tableView();
    const SectionModel& sectionTableViewModel() const { return m_sectionTableViewModel; }
    const SelectedContacts& selectedAccountDict() const { return m_selectedAccountDict; }
    // Ticks follow at once; only the rows on screen are touched.
    void setSelectedAccountDict(const SelectedContacts& selected);
    void setDidSelectedContactBlock(ContactBlock block) {
        m_didSelectedContactBlock = std::move(block);
    }

    // QBTableViewDataSource
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    bool shouldSelectRow(QBBaseTableView* tableView, int row) override;
    // ExtendedTableViewDelegate
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;
    // Outside picker mode the person the arrow keys reach is shown, as a click shows them.
    bool shouldSelectRowByKey(QBBaseTableView* tableView, int row) override;
    void tableViewDidSelectRowByKey(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    // Shows new contents; the selection goes.
    void setSectionTableViewModel(SectionModel model);
    // A click on a row that opens another list.
    virtual void didClickDepartmentItem(const QBContatctListCellViewDepartmentItem& item) {
        (void)item;
    }

private:
    SectionModel m_sectionTableViewModel;
    SelectedContacts m_selectedAccountDict;
    ContactBlock m_didSelectedContactBlock;
};
