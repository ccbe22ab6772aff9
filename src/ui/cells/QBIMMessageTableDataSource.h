#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBIMMessageModel;
class QBIMConversationBaseCellView;
class QBIMConversationBaseCellViewLayoutModel;

// The rows of a chat's message table (the chat and the merged-record preview): one row per
// message, measured through the layout manager at the chat's width, with the time line shown on
// the first row and on every row more than a minute after the one above.
//
// Heights are never asked up front: rows start at an estimate and are measured as they come into
// view, so a long history opens at once. When the chat's width changes, the rows on screen are
// measured again at once and the others a few at a time while the event loop is idle, keeping the
// bottom of the chat where it was. Rebinding, selecting and scrolling reuse the kept models.
class QBIMMessageTableDataSource : public QObject, public QBTableViewDataSource {
    Q_OBJECT

public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<Message>;
    using LayoutModel = std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>;
    // A cell of the message's kind: a spare one from the table or a new one. Message cells are
    // given their time, message and layout; any other view (a recall command's) is shown as is.
    using CellProvider = std::function<QWidget*(QBBaseTableView* table, const Message& message)>;
    // Sets the owner's flags and callbacks on a cell before it is given its message.
    using CellConfigurator = std::function<void(QBIMConversationBaseCellView* cell, int row)>;

    static constexpr int kEstimatedRowHeight = 60;
    // A row more than this many seconds after the one above shows its time line.
    static constexpr double kTimeLineGapSeconds = 60;
    // The longest stretch spent measuring hidden rows before the event loop runs again.
    static constexpr int kMeasureSliceMilliseconds = 4;

    // Becomes the table's data source and follows the table's width.
    explicit QBIMMessageTableDataSource(QBBaseTableView* table, QObject* parent = nullptr);
    ~QBIMMessageTableDataSource() override;

    // The chat's own cells unless set.
    void setCellProvider(CellProvider provider) { m_cellProvider = std::move(provider); }
    // The cell of the message's kind, from the table's spares when it has one.
    static QWidget* cellForMessage(QBBaseTableView* table, const Message& message);
    void setCellConfigurator(CellConfigurator configurator) {
        m_cellConfigurator = std::move(configurator);
    }

    const Messages& messages() const { return m_messages; }
    // Replaces the rows and reloads the table.
    void setMessages(Messages messages);
    // Puts the messages in at row and tells the table. Rows put in front of all others keep
    // what is on screen where it is (an older page); the row below the new ones is laid out
    // again, since its time line depends on the row above it.
    void insertMessages(int row, const Messages& messages);
    // Takes the row out and tells the table.
    void removeMessageAtRow(int row);
    // Binds the rows again with their kept layouts (a row's message changed what it shows);
    // a row whose layout is still valid is not measured again.
    void reloadRows(const std::vector<int>& rows);
    // The rows on screen, bound again (multi-select switched, a selection changed).
    void reloadVisibleRows();

    // The width rows are laid out for: the chat view's; the table's own until set.
    double chatWidth() const;
    void setChatWidth(double width);

    // The first row and every row more than a minute after the nearest shown row above it
    // show their time; rows that take no room (recall commands) show none and are skipped.
    static bool showsTimeLine(const Messages& messages, int row);
    // The width a message is measured at: the chat's width times the bubble style's share for
    // bubble rows, the notice share for notice rows.
    double preferedWidthForMessage(const QBIMMessageModel& message) const;
    LayoutModel layoutModelForRow(int row);
    // True while hidden rows still wait to be measured at the current width.
    bool isMeasuringInBackground() const { return m_measureSlice.isActive(); }
    // When the next kept layout runs out (seconds since 1970); 0 when none will.
    double nextLayoutExpiry() const { return m_nextExpiry; }
    // Lays out again the rows whose layouts have run out by the clock. Runs by itself when the
    // next one does; worth a call when the clock jumped (the machine slept).
    void reloadExpiredLayouts();

    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void widthChanged();
    void measureSlice();
    // A layout that runs out (an offer that ends) is laid out again then.
    void watchExpiry(const QBIMConversationBaseCellViewLayoutModel& model);

    QPointer<QBBaseTableView> m_table;
    // The same table, compared with while it is being destroyed (no cast to the table then).
    QPointer<QObject> m_watchedTable;
    Messages m_messages;
    std::optional<double> m_chatWidth;
    double m_measuredWidth = -1;
    CellProvider m_cellProvider;
    CellConfigurator m_cellConfigurator;
    QTimer m_measureSlice;
    int m_nextToMeasure = -1;
    // Messages whose layouts run out, by id, with the time they do.
    QHash<QString, double> m_expiries;
    QTimer m_expiryTimer;
    double m_nextExpiry = 0;
};
