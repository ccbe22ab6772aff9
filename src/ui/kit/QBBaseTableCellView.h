#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// The base of the cell views of QBBaseTableView rows. Subclasses answer identifier() with their
// own class name, the identifier they are made and reused under.
class QBBaseTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit QBBaseTableCellView(QWidget* parent = nullptr) : QWidget(parent) {}

    static QString identifier() { return QStringLiteral("QBBaseTableCellView"); }

    // Whether the tick a picker's cell shows is on; nullopt for a cell that shows none. Screen
    // readers read it as the row's checked state.
    virtual std::optional<bool> tickState() const { return std::nullopt; }

    // Whether the branch the cell shows is open; nullopt for a cell that opens nothing. Screen
    // readers read it as the row's expanded or collapsed state.
    virtual std::optional<bool> expansionState() const { return std::nullopt; }

    // The part of the cell that shows its own menu on a right click (a message's bubble), which
    // the menu key opens too; nullptr: the row's menu is the table delegate's.
    virtual QWidget* menuWidget() const { return nullptr; }

protected:
    // Tells screen readers that the tick of this cell's row turned on or off.
    void noteTickChanged();
    // Tells screen readers that the branch of this cell's row opened or closed.
    void noteExpansionChanged();
};
