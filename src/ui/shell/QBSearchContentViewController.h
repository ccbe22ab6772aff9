#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "contacts/QBContactManager.h"
#include "model/contacts/QBSearchContactItem.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBBaseTableView;
class QBIMGroupManager;
class QLabel;

// The result list of the search bar: the people found under a "Contacts" header, then the
// group chats under "GroupChat", or a picture when nothing was found. Rows are picked with the
// mouse, or moved through with the Up and Down keys of the search field and picked with Return;
// the pick goes to selectedItem and nothing else happens here. Main thread only.
class QBSearchContentViewController : public QBBaseViewController,
                                      public QBTableViewDataSource,
                                      public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using SelectedItem = std::function<void(const QBSearchContactItem& item)>;

    // One row: a section header (title set) or a found contact or group.
    struct Row {
        std::optional<QString> headerTitle;
        QBSearchContactItem item;
        bool isHeader() const { return headerTitle.has_value(); }
    };

    static constexpr int kSectionHeight = 25;
    static constexpr int kItemHeight = 54;
    static inline const QString kContactsKey = QStringLiteral("Contacts");
    static inline const QString kGroupChatKey = QStringLiteral("GroupChat");
    static inline const QString kBlankResultImage = QStringLiteral(":/images/SearchNoResult.png");

    explicit QBSearchContentViewController(QBSearchEnvironment environment,
                                           QObject* parent = nullptr);
    ~QBSearchContentViewController() override;

    void setSelectedItem(SelectedItem block) { m_selectedItem = std::move(block); }

    // Replaces the rows by those of the items (in any order).
    void setupSearchResult(const QList<QBSearchContactItem>& items);

    void pressUpArrowKey();
    void pressDownArrowKey();
    void pressEnterKey();
    void selecteUpOrDownWithisUp(bool isUp);
    // The row a move to row lands on, headers stepped over.
    int selectRowWithoutSection(int row, bool isUp) const;
    // The row clamped into the rows (0 for none).
    int fetchCorrectRowWithIndeterminacyRow(int row) const;
    // The rows of the items: contacts first, then groups, each under its header, input order.
    static QList<Row> trimData(const QList<QBSearchContactItem>& items);

    const QList<Row>& dataArray() const { return m_dataArray; }
    QBBaseTableView* tableView();
    // Made on first use.
    QLabel* blankResultImageView();
    // The contact of a person row (got or created by its address).
    std::shared_ptr<QBContactModel> contactForItem(const QBSearchContactItem& item);
    std::shared_ptr<QBIMGroupManager> groupManager();

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QBContactManager& contactManager();
    void layoutBlankResultImageView();

    QBSearchEnvironment m_environment;
    SelectedItem m_selectedItem;
    QList<Row> m_dataArray;
    QPointer<QBBaseTableView> m_tableView;
    QPointer<QLabel> m_blankResultImageView;
    std::optional<QBContactManager> m_contactManager;
    std::shared_ptr<QBIMGroupManager> m_groupManager;
};
