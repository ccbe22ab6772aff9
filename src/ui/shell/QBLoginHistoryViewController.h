#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBAccount;
class QBBaseTableView;

// The list of stored accounts that drops below the login page's address box: newest stored on
// top, the typed address checked. Picking a row hands its account to selectedBlock; the list
// never changes accounts itself.
class QBLoginHistoryViewController : public QBBaseViewController, public QBTableViewDataSource {
    Q_OBJECT

public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using SelectedBlock = std::function<void(const AccountPtr&)>;

    static constexpr int kRowHeight = 30;
    static constexpr int kVisibleRows = 7;
    static constexpr int kMaxHeight = kRowHeight * kVisibleRows;
    static constexpr int kBottomPadding = 10;

    explicit QBLoginHistoryViewController(QObject* parent = nullptr);

    const QList<AccountPtr>& historyAccount() const { return m_historyAccount; }
    void setHistoryAccount(const QList<AccountPtr>& accounts) { m_historyAccount = accounts; }
    const QString& matchedAccount() const { return m_matchedAccount; }
    void setMatchedAccount(const QString& text) { m_matchedAccount = text; }
    void setSelectedBlock(SelectedBlock block) { m_selectedBlock = std::move(block); }

    void reloadData();
    // The height the page gives the list; switches scrolling on only when rows are hidden.
    double fittingHeight();
    // The account row r shows.
    AccountPtr accountAtRow(int row) const;

    QBBaseTableView* tableView();

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void tableViewSelectionDidChange();

    QList<AccountPtr> m_historyAccount;
    QString m_matchedAccount;
    SelectedBlock m_selectedBlock;
    QPointer<QBBaseTableView> m_tableView;
};
