// Group name benchmark: what a group's name costs the main thread when a fetch stores the group.
// For a plain name (the baseline, in the same run) and for a hostile one of 30,000 combining
// accents (60 KB) a member published as a rename:
//  - the name kept by the group (QBBoundedName::shown, through QBIMGroupModel::setGroupName) and
//    its search rows made (the name, its initials and its pinyin transliteration);
//  - the chat's title bar given the name and painted, offscreen (after one untimed paint).
// Then, once, what the old path cost: the pinyin of the whole name, without the bound, for a
// name of 10,000 accents (the 60 KB name takes many seconds). Each figure is the median and the
// worst of kRuns runs, in milliseconds; the kept length says how much was worked on.
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "QBBenchStats.h"
#include "foundation/QBBoundedName.h"
#include "foundation/QBPinyin.h"
#include "im/QBIMGroupManager.h"
#include "model/contacts/QBSearchContactItem.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBIMConversationTopView.h"

namespace {

constexpr int kRuns = 200;
constexpr int kHostileMarks = 30'000;
constexpr int kOldPathMarks = 10'000;
constexpr int kBarWidth = 600;
constexpr double kFrameMs = 16;
const QChar kAcute(0x0301);

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Name {
    const char* label;
    QString text;
};

void report(const char* what, const char* label, const std::vector<double>& samples,
            qsizetype worked) {
    const QBBenchStats::Percentiles p = QBBenchStats::percentiles(samples);
    std::printf("| %s, %s | %.3f ms | %.3f ms | %lld units |\n", what, label, p.p50, p.max,
                static_cast<long long>(worked));
}

// A fetch's part: the group takes the name, then its search rows are made of it.
QList<QBSearchContactItem> keptAndKeyed(const QString& name) {
    QBIMGroupModel group(QStringLiteral("bench-group"));
    group.setGroupName(name);
    return QBIMGroupManager::searchItemsForGroup(group);
}

void searchRows(const Name& name) {
    std::vector<double> samples;
    qsizetype worked = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<QBSearchContactItem> items = keptAndKeyed(name.text);
        samples.push_back(msSince(timer));
        worked = 0;
        for (const QBSearchContactItem& item : items) {
            worked += item.data().size();
        }
    }
    report("name kept and search rows made", name.label, samples, worked);
}

void titlePainted(const Name& name) {
    QBIMConversationTopView bar;
    bar.resize(kBarWidth, QBIMConversationTopView::kHeight);
    bar.setTitle(name.text);
    (void)bar.grab();  // fonts loaded
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        bar.setTitle(name.text);
        (void)bar.grab();
        samples.push_back(msSince(timer));
    }
    report("title bar given the name and painted", name.label, samples,
           QBBoundedName::shown(name.text).size());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const Name names[] = {
        {"plain name (baseline)", QStringLiteral("项目组 Quarterly planning 2027")},
        {"30,000 accents (60 KB)", QString(kHostileMarks, kAcute)},
        {"a letter under 30,000 accents", QStringLiteral("x") + QString(kHostileMarks, kAcute)},
    };
    // ICU's transliterator is made once (the app does it off the main thread at start), then
    // copied for each thread that needs it: both measured once here.
    QElapsedTimer first;
    first.start();
    QBPinyin::prepare();
    const double madeMs = msSince(first);
    first.restart();
    (void)QBPinyin::transliterate(QStringLiteral("Caf\u00E9"));
    const double firstMs = msSince(first);
    std::printf("| measure | p50 | max | worked on |\n|---|---|---|---|\n");
    for (const Name& name : names) {
        searchRows(name);
    }
    for (const Name& name : names) {
        titlePainted(name);
    }
    // The old path, once: the whole name transliterated.
    QElapsedTimer timer;
    timer.start();
    const QString whole = QBPinyin::transliterate(QString(kOldPathMarks, kAcute));
    const double oldMs = msSince(timer);
    std::printf(
        "| unbounded pinyin of 10,000 accents (old path, once) | %.1f ms | | %d units "
        "in, %lld out |\n",
        oldMs, kOldPathMarks, static_cast<long long>(whole.size()));
    std::printf("| the transliterator made (once, off the main thread at start) | %.1f ms | | |\n",
                madeMs);
    std::printf("| its copy for the main thread and a first name (once) | %.3f ms | | |\n",
                firstMs);
    std::printf("\naim: every bounded figure under a frame (%.0f ms)\n", kFrameMs);
    return 0;
}
