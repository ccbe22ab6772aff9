// Table benchmark: a QBBaseTableView of text cells over 1M rows against a QListView with a
// painting delegate over the same model, in the same run and window size. Reports the time of
// a full-viewport scroll step and of a 3 px step (p50, p99), building the table over the rows
// (time, resident memory above the model) and inserting one row at the top with the position
// kept. Each step is timed from the scroll to the end of the paint it causes; the event loop
// runs, untimed, between steps.
#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "QBBenchStats.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBTableViewDataSource.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kRowHeight = 28;
constexpr int kSteps = 2000;
constexpr int kSmallStep = 3;
constexpr int kWidth = 480;
constexpr int kHeight = 760;
constexpr int kTextInset = 10;

// A deque, so a row put in at the top does not move a million strings.
using Texts = std::deque<QString>;

Texts makeTexts() {
    Texts texts;
    for (int row = 0; row < kRows; ++row) {
        texts.push_back(QStringLiteral("%1 · 你好，这是第 %1 行 — message preview text").arg(row));
    }
    return texts;
}

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

class TextCell : public QBBaseTableCellView {
public:
    TextCell() : m_label(new QLabel(this)) {}
    static QString identifier() { return QStringLiteral("TextCell"); }
    void setText(const QString& text) { m_label->setText(text); }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_label->setGeometry(rect().adjusted(kTextInset, 0, -kTextInset, 0));
    }

private:
    QLabel* m_label;
};

class TextSource : public QBTableViewDataSource {
public:
    explicit TextSource(Texts& texts) : m_texts(texts) {}
    int numberOfRowsInTableView(QBBaseTableView*) override {
        return static_cast<int>(m_texts.size());
    }
    int heightOfRow(QBBaseTableView*, int) override { return kRowHeight; }
    QWidget* viewForRow(QBBaseTableView* table, int row) override {
        auto* cell = table->makeView<TextCell>(TextCell::identifier());
        if (cell == nullptr) {
            cell = new TextCell;
            QBBaseTableView::setViewIdentifier(cell, TextCell::identifier());
        }
        cell->setText(m_texts[static_cast<size_t>(row)]);
        return cell;
    }

private:
    Texts& m_texts;
};

class TextModel : public QAbstractListModel {
public:
    explicit TextModel(Texts& texts) : m_texts(texts) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            return m_texts[static_cast<size_t>(index.row())];
        }
        return {};
    }
    void prepend(const QString& text) {
        beginInsertRows({}, 0, 0);
        m_texts.push_front(text);
        endInsertRows();
    }

private:
    Texts& m_texts;
};

class PaintingDelegate : public QStyledItemDelegate {
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(kTextInset, 0, -kTextInset, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kWidth, kRowHeight};
    }
};

// Paints what the last change left dirty, as the event loop would, and only that.
void flushPaint(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

using Stats = QBBenchStats::Percentiles;

Stats timeSteps(QAbstractScrollArea* view, int step) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    flushPaint(view->window());
    settle();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < kSteps; ++i) {
        timer.start();
        bar->setValue(bar->value() + step);
        flushPaint(view->window());
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        settle();
    }
    return QBBenchStats::percentiles(std::move(ms));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("platform %s, %d rows of %d px, viewport %dx%d, %d steps each\n",
                qPrintable(QGuiApplication::platformName()), kRows, kRowHeight, kWidth, kHeight,
                kSteps);

    Texts tableTexts = makeTexts();
    Texts listTexts = tableTexts;
    {
        // Fonts (CJK fallback included) and the style load once per process: not part of either.
        QLabel warmUp(tableTexts.front());
        warmUp.show();
        flushPaint(&warmUp);
        settle();
    }

    // The table over the rows: build, then steps.
    TextSource source(tableTexts);
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    auto table = std::make_unique<QBBaseTableView>();
    table->resize(kWidth, kHeight);
    table->setDataSource(&source);
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    table->show();
    flushPaint(table.get());
    const double buildMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    settle();
    const double buildMiB = residentMiB() - before;

    const Stats tablePage = timeSteps(table.get(), kHeight);
    const Stats tableSmall = timeSteps(table.get(), kSmallStep);

    const int keptRow = table->rowAtPoint(QPoint(0, 0));
    const int keptY = table->rowViewAtRow(keptRow)->y();
    timer.start();
    tableTexts.push_front(QStringLiteral("new row at the top"));
    table->insertRows(0);
    const double tableInsertOnlyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    flushPaint(table.get());
    const double tableInsertMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const bool kept = table->rowViewAtRow(keptRow + 1)->y() == keptY;
    settle();
    table.reset();

    // The painting list over the same rows.
    TextModel model(listTexts);
    PaintingDelegate delegate;
    auto list = std::make_unique<QListView>();
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setItemDelegate(&delegate);
    list->resize(kWidth, kHeight);
    timer.start();
    list->setModel(&model);
    list->show();
    flushPaint(list.get());
    settle();
    const double listBuildMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    const Stats listPage = timeSteps(list.get(), kHeight);
    const Stats listSmall = timeSteps(list.get(), kSmallStep);

    QScrollBar* bar = list->verticalScrollBar();
    timer.start();
    model.prepend(QStringLiteral("new row at the top"));
    QCoreApplication::sendPostedEvents();  // the list lays its items out again
    bar->setValue(bar->value() + kRowHeight);
    flushPaint(list.get());
    const double listInsertMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("%-34s %10s %10s %10s %10s\n", "", "table p50", "p99", "list p50", "p99");
    std::printf("%-34s %10.3f %10.3f %10.3f %10.3f ms  (p99 ratio %.2f)\n", "full-viewport step",
                tablePage.p50, tablePage.p99, listPage.p50, listPage.p99,
                tablePage.p99 / listPage.p99);
    std::printf("%-34s %10.3f %10.3f %10.3f %10.3f ms  (p99 ratio %.2f)\n", "3 px step",
                tableSmall.p50, tableSmall.p99, listSmall.p50, listSmall.p99,
                tableSmall.p99 / listSmall.p99);
    std::printf(
        "build over %d rows: table %.1f ms (%.1f ms loading the rows), %.1f MiB resident above "
        "the model (%.1f bytes a row); list %.1f ms\n",
        kRows, buildMs, loadMs, buildMiB, buildMiB * 1024 * 1024 / kRows, listBuildMs);
    std::printf(
        "insert one row at the top: table %.3f ms (%.3f ms before painting, position kept: "
        "%s); list %.3f ms\n",
        tableInsertMs, tableInsertOnlyMs, kept ? "yes" : "NO", listInsertMs);
    return kept ? 0 : 1;
}
