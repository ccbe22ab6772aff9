#pragma once

#include <QList>
#include <QPointer>

#include <memory>

#include "ui/contacts/QBContactBaseListViewController.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBIMGroupModel;

// The group chats of the account, as the group manager keeps them. A click opens the group's
// conversation in the chat tab; refresh fetches the groups from the app server again. The list
// does not follow group changes by itself: a refresh, or the page made anew, reads them again.
class QBContactListGroupChatViewController : public QBContactBaseListViewController,
                                             public QBTableViewDataSource,
                                             public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Group = std::shared_ptr<QBIMGroupModel>;
    static constexpr int kRowHeight = 54;
    static inline const QString kTitleKey = QStringLiteral("GroupChat");

    explicit QBContactListGroupChatViewController(QBContactListEnvironment environment,
                                                  QObject* parent = nullptr);
    ~QBContactListGroupChatViewController() override;

    void refresh() override;

    QBBaseTableView* tableView();
    const QList<Group>& groups() const { return m_groups; }

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;

Q_SIGNALS:
    // A refresh ended, successful or not.
    void refreshDidEnd(bool succeeded);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void reloadGroups();

    QList<Group> m_groups;
};
