#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "model/contacts/QBBranchInfo.h"
#include "ui/contacts/QBContactBaseListViewController.h"
#include "ui/contacts/QBDirectoryOutline.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBContactModel;

// The company directory as a tree: branches that open into their people and sub-branches.
// Opening or closing a branch shows its department page on the detail side; clicking a person
// shows their card once the app server has answered (a failed answer is said at once). In
// picker mode a click picks or unpicks a person at once, and each branch carries a mark that
// picks or unpicks everybody under it. The refresh button syncs the directory and rebuilds the
// tree, keeping open the branches that were open.
class QBContactListEnterpriseAddressViewController : public QBContactBaseListViewController,
                                                     public QBTableViewDataSource,
                                                     public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Node = QBDirectoryOutline::Node;
    using Nodes = QBDirectoryOutline::Nodes;
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    static inline const QString kTitleKey = QStringLiteral("EnterpriseAddressBook");
    using ContactBlock = std::function<void(const Contact&)>;
    using ContactsBlock = std::function<void(const Contacts&)>;
    using BranchBlock = std::function<void(const QBBranchInfo&)>;

    static constexpr int kBranchRowHeight = 40;
    static constexpr int kPersonRowHeight = 46;
    static constexpr double kBottomLineHeight = 0.3;
    static inline const QString kFetchFailedKey = QStringLiteral("ContactInfoFetchFailed");
    // The letter avatar of a person the directory lists without a contact.
    static inline const QString kNoContactAvatarColor = QStringLiteral("0xB8BEC6");

    explicit QBContactListEnterpriseAddressViewController(QBContactListEnvironment environment,
                                                          QObject* parent = nullptr);
    ~QBContactListEnterpriseAddressViewController() override;

    // Reads the stored directory; an empty one starts a sync at once.
    void fetchData();
    // Syncs the directory with the app server, then shows the rebuilt tree.
    void refresh() override;
    // Shows this tree now, in place of any load or refresh still under way.
    void setDatas(Nodes roots);

    void setSelectedAccountDict(const SelectedContacts& selected);
    const SelectedContacts& selectedAccountDict() const { return m_selectedAccountDict; }
    void setDidSelectedBranchBlock(BranchBlock block) {
        m_didSelectedBranchBlock = std::move(block);
    }
    void setDidSelectedEmplyoeesBlock(ContactBlock block) {
        m_didSelectedEmplyoeesBlock = std::move(block);
    }
    void setDidSelectedMultipleEmplyoeesBlock(ContactsBlock block) {
        m_didSelectedMultipleEmplyoeesBlock = std::move(block);
    }
    void setDidUnselectedMultipleEmplyoeesBlock(ContactsBlock block) {
        m_didUnselectedMultipleEmplyoeesBlock = std::move(block);
    }
    // Asked before a branch is ticked with how many people it would add (not picked yet, the
    // user left out); false refuses the tick.
    void setShouldSelectMultipleEmplyoeesBlock(std::function<bool(qsizetype newPeople)> block) {
        m_shouldSelectMultipleEmplyoeesBlock = std::move(block);
    }

    QBBaseTableView* tableView();
    const QBDirectoryOutline& outline() const { return m_outline; }
    const Nodes& datas() const { return m_outline.roots(); }

    // Opens or closes the branch at the row, as a click on it does.
    void toggleBranchAtRow(int row);
    // The detail side is to show something else (a branch, the blank page, a person chosen
    // elsewhere): a person's card still on its way is no longer wanted.
    void shownDidChange() { ++m_shownGeneration; }
    // The mark of a branch: nobody, some or everybody under it picked.
    qint32 selectedTypeOfBranch(const Node& branch) const;
    // Everybody a click on the branch's mark picks or unpicks: its own people, then everybody
    // below it; each once, people without a contact left out.
    Contacts contactsUnderBranch(const Node& branch);
    // People a tick of the branch would add: everybody under it not picked yet, the user
    // left out. From counts kept for the tree, without walking the branch.
    qsizetype newPeopleUnderBranch(const Node& branch) const;
    // What a click on a branch's mark does.
    void clickBranchMark(const Node& branch);

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    bool shouldSelectRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    // Outside picker mode the person the arrow keys reach is shown, as a click shows them.
    bool shouldSelectRowByKey(QBBaseTableView* tableView, int row) override;
    void tableViewDidSelectRowByKey(QBBaseTableView* tableView, int row) override;
    void tableViewDidExpandRow(QBBaseTableView* tableView, int row, bool expand) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;

Q_SIGNALS:
    // A tree was shown (after a load or a refresh).
    void dataDidLoad();
    // A refresh ended, successful or not.
    void refreshDidEnd(bool succeeded);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showRoots(Nodes roots);
    void chooseEmployee(const Node& node);
    void recountPicks();
    // Every node of the person at the normal-form address.
    Nodes nodesOfAddress(const QString& address) const;
    void rebindVisibleRows();
    QWidget* windowForAlerts() const;

    QPointer<QBIndicator> m_indicator;
    QBDirectoryOutline m_outline;
    SelectedContacts m_selectedAccountDict;
    // Branch id -> picked people in it or below it, each once.
    QHash<QString, QList<Contact>> m_departmentSelectedDict;
    // Normal-form address -> that person's nodes in the tree (one person can sit in several
    // branches); made for the tree shown.
    QHash<QString, Node> m_nodesByAddress;
    // The further nodes of people listed in more than one branch (rare): one list each.
    QHash<QString, Nodes> m_moreNodesByAddress;
    quint64 m_generation = 0;
    // Raised by every change of what the detail side shows: an answer asked for under an older
    // value arrives too late to be shown.
    quint64 m_shownGeneration = 0;
    BranchBlock m_didSelectedBranchBlock;
    ContactBlock m_didSelectedEmplyoeesBlock;
    ContactsBlock m_didSelectedMultipleEmplyoeesBlock;
    ContactsBlock m_didUnselectedMultipleEmplyoeesBlock;
    std::function<bool(qsizetype)> m_shouldSelectMultipleEmplyoeesBlock;
};
