#pragma once

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>

#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/shell/QBDiskListPage.h"

class QBBaseTableView;
class QBIMConversationTopView;

// The disk module's side list: a title bar over two rows, the settings page and the sync log.
// A click on a row tells didSelectedDiskBlock, which the main window uses to show the page.
class QBDiskViewController : public QBBaseViewController,
                             public QBDiskListPage,
                             public QBTableViewDataSource,
                             public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    static inline const QString kSubjectKey = QStringLiteral("subject");

    explicit QBDiskViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    void setDidSelectedDiskBlock(std::function<void(qint64 row)> block) override {
        m_didSelectedDiskBlock = std::move(block);
    }

    QBIMConversationTopView* topView();
    QBBaseTableView* tableView();
    // The rows, made on first read.
    const QList<QVariantMap>& dataArray();

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;

    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBBaseTableView> m_tableView;
    QList<QVariantMap> m_dataArray;
    std::function<void(qint64 row)> m_didSelectedDiskBlock;
};
