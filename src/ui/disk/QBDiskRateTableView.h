#pragma once

#include <QList>
#include <QVariantMap>

#include <functional>

#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBTableViewDataSource.h"

// The sync interval list that drops below the settings page's interval box: one row per entry
// of dataArray, showing its "rate" text. A click on a row tells didSelectedDiskBlock.
class QBDiskRateTableView : public QBBaseTableView,
                            public QBTableViewDataSource,
                            public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    static inline const QString kRateKey = QStringLiteral("rate");

    explicit QBDiskRateTableView(QWidget* parent = nullptr);

    QList<QVariantMap>& dataArray() { return m_dataArray; }
    void setDidSelectedDiskBlock(std::function<void(qint64 row)> block) {
        m_didSelectedDiskBlock = std::move(block);
    }

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;

    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;

private:
    QList<QVariantMap> m_dataArray;
    std::function<void(qint64 row)> m_didSelectedDiskBlock;
};
