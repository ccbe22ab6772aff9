#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBContactModel;
class QBContactSelectedTopView;

// The right half of the create-chat window: how many people are picked against the maximum,
// and the picked people in the order chosen, each with a delete button. The owner keeps the
// selection and hands a copy over after each change; a delete here takes the row out at once
// and reports the address, and the owner does not hand the list back after it.
class QBContactSelectedViewController : public QBBaseViewController, public QBTableViewDataSource {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;

    static constexpr int kRowHeight = 50;
    static inline const QString kSelectedKey = QStringLiteral("Selected");

    explicit QBContactSelectedViewController(QObject* parent = nullptr);
    ~QBContactSelectedViewController() override;

    // Set before the view loads.
    void setMaxSelectCount(quint64 count) { m_maxSelectCount = count; }
    quint64 maxSelectCount() const { return m_maxSelectCount; }
    void setupContacts(const Contacts& contacts);
    void setDeleteBlock(std::function<void(const QString& address)> block) {
        m_deleteBlock = std::move(block);
    }
    // What the delete button of the row does.
    void deleteContactAtRow(int row);

    const Contacts& contacts() const { return m_contacts; }
    QBContactSelectedTopView* topView() const;
    QBBaseTableView* tableView();
    QString headerText() const;

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    bool shouldSelectRow(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void deleteContact(const Contact& contact);
    void updateHeader();

    QPointer<QBContactSelectedTopView> m_topView;
    QPointer<QBBaseTableView> m_tableView;
    Contacts m_contacts;
    std::function<void(const QString&)> m_deleteBlock;
    quint64 m_maxSelectCount = 0;
};
