#pragma once

#include <QString>
#include <QWidget>

// The base of the cell views of QBBaseTableView rows. Subclasses answer identifier() with their
// own class name, the identifier they are made and reused under.
class QBBaseTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit QBBaseTableCellView(QWidget* parent = nullptr) : QWidget(parent) {}

    static QString identifier() { return QStringLiteral("QBBaseTableCellView"); }
};
