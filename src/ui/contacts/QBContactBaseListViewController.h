#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

#include "ui/contacts/QBContactListEnvironment.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBContactListCellViewItem.h"

class ExtendedTableViewDelegate;
class QBBaseTableView;
class QBContactModel;
class QBIndicator;
class QBTableViewDataSource;

// The base of the pages the contacts list shows under its tab strip. refresh() is what the
// list's refresh button runs on the page shown; pages without anything to fetch ignore it.
class QBContactBaseListViewController : public QBBaseViewController {
    Q_OBJECT

public:
    // The contacts picked so far in picker mode, by lower-case address.
    using SelectedContacts = QHash<QString, std::shared_ptr<QBContactModel>>;

    explicit QBContactBaseListViewController(QBContactListEnvironment environment,
                                             QObject* parent = nullptr);

    virtual void refresh() {}

    const QBContactListEnvironment& environment() const { return m_environment; }
    // Picker mode: set before the view loads, never changed afterwards.
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool isEdit) { m_isEdit = isEdit; }

    // What a screen reader calls the page's list (the tab or page title it sits under).
    void setListName(const QString& name);

    // Picker mode: people shown ticked who cannot be unticked (a group's members when
    // inviting); their marks are faded. Set before the picked contacts that rebind the rows.
    void setLockedAccountDict(const SelectedContacts& locked) { m_lockedAccountDict = locked; }
    const SelectedContacts& lockedAccountDict() const { return m_lockedAccountDict; }

    // True when the address (any case) is among the picked contacts.
    static bool isPicked(const SelectedContacts& picked, const QString& address);
    // What a person row shows of a contact: name, address, picture, and the remark on people
    // who do not use the product yet.
    static QBContactListCellViewItem cellItemForContact(const QBContactModel& contact);

    // The spinner of a page that is loading, centred over it; made on first use.
    QBIndicator* indicator();
    bool isIndicatorShown() const;

protected:
    // The page's view: a table filling it on the contact list's background, with the page as
    // its data source and row delegate. Pages with a list call it from loadView.
    QWidget* loadTableView(QBTableViewDataSource* dataSource, ExtendedTableViewDelegate* delegate);
    // The table made by loadTableView, once the view is loaded.
    QBBaseTableView* listTableView() const;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows the spinner in place of the content (once, however often called) and back.
    void startIndicatorAnimation(QWidget* content);
    void stopIndicatorAnimation(QWidget* content);
    // Keeps the spinner centred; pages call it when their view is resized.
    void centreIndicator();

private:
    QString m_listName;
    SelectedContacts m_lockedAccountDict;
    QPointer<QBIndicator> m_indicator;
    QPointer<QBBaseTableView> m_listTableView;
    QBContactListEnvironment m_environment;
    bool m_isEdit = false;
};
