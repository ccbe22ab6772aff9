#pragma once

// What the benchmarks of the tabs' lists share: the offscreen window they show a view in,
// painting now or as the event loop would, timing scroll steps, and the summary table of
// every figure (ours, the baseline, the aim) printed at the end.

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QBBenchStats.h"

namespace QBBenchUi {

constexpr int kWidth = 300;
constexpr int kHeight = 700;

inline double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// ---- Painting ----------------------------------------------------------------------------------

// Lays out what the last change asked for and paints the whole window now.
inline void repaintNow(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->repaint();
}

// Paints what the last change left dirty, as the event loop would, and only that.
inline void flushPaint(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// A window of the benchmarks' size holding one view, shown.
inline std::unique_ptr<QWidget> makeWindow(QWidget* content) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(kWidth, kHeight);
    window->show();
    repaintNow(window.get());
    settle();
    return window;
}

// Steps the vertical scroll bar `steps` times by `step`, timing each step until painted; near
// the end it goes back (untimed) to a third of the way down.
inline QBBenchStats::Percentiles timeSteps(QAbstractScrollArea* view, int step, int steps) {
    QWidget* window = view->window();
    QScrollBar* bar = view->verticalScrollBar();
    const auto restart = [&] {
        bar->setValue(bar->maximum() / 3);
        flushPaint(window);
        settle();
    };
    restart();
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(steps));
    QElapsedTimer timer;
    for (int i = 0; i < steps; ++i) {
        if (bar->value() + step > bar->maximum()) {
            restart();
        }
        timer.start();
        bar->setValue(bar->value() + step);
        flushPaint(window);
        ms.push_back(msSince(timer));
        settle();
    }
    return QBBenchStats::percentiles(std::move(ms));
}

// ---- The summary -------------------------------------------------------------------------------

struct Line {
    std::string measure;
    double ours = -1;
    double baseline = -1;
    double aim = -1;
};

inline std::vector<Line>& summary() {
    static std::vector<Line> lines;
    return lines;
}

inline Line& line(const std::string& measure) {
    for (Line& existing : summary()) {
        if (existing.measure == measure) {
            return existing;
        }
    }
    summary().push_back({measure});
    return summary().back();
}

inline void report(benchmark::State& state, const std::string& name, double ms) {
    state.counters[name + "_ms"] = ms;
}

inline void printSummary() {
    if (summary().empty()) {
        return;
    }
    std::printf("\n%-44s %12s %12s %10s %s\n", "measure (ms unless said)", "Quillbox", "baseline",
                "aim", "");
    for (const Line& l : summary()) {
        const auto cell = [](double v) {
            char text[32];
            if (v < 0) {
                std::snprintf(text, sizeof text, "%s", "-");
            } else {
                std::snprintf(text, sizeof text, "%.3f", v);
            }
            return std::string(text);
        };
        const char* verdict = "";
        if (l.aim >= 0 && l.ours >= 0) {
            verdict = l.ours < l.aim ? "met" : "MISSED";
        }
        std::printf("%-44s %12s %12s %10s %s\n", l.measure.c_str(), cell(l.ours).c_str(),
                    cell(l.baseline).c_str(), l.aim >= 0 ? cell(l.aim).c_str() : "", verdict);
    }
    std::fflush(stdout);
}

// ---- Scrolling, reported --------------------------------------------------------------------

struct ScrollFigures {
    QBBenchStats::Percentiles page;
    QBBenchStats::Percentiles small;
};

// Times `steps` page steps and `steps` steps of `smallStep` px inside the benchmark's loop, and
// reports both as counters and as the summary's lines "<label>, page step p50" and so on: as
// ours, with the aim on the p99 lines when one is given, or as the baseline.
inline ScrollFigures scrollSteps(benchmark::State& state, QAbstractScrollArea* view, int steps,
                                 int smallStep, const std::string& label, bool baseline,
                                 double aim = -1) {
    ScrollFigures figures;
    for (auto _ : state) {
        figures.page = timeSteps(view, view->viewport()->height(), steps);
        figures.small = timeSteps(view, smallStep, steps);
        state.SetIterationTime(figures.small.p99 / 1000);
    }
    report(state, "page_p50", figures.page.p50);
    report(state, "page_p99", figures.page.p99);
    report(state, "px" + std::to_string(smallStep) + "_p50", figures.small.p50);
    report(state, "px" + std::to_string(smallStep) + "_p99", figures.small.p99);
    const std::string small = std::to_string(smallStep) + " px step";
    const auto set = [&](const std::string& name, double value, bool p99) {
        Line& l = line(label + ", " + name);
        (baseline ? l.baseline : l.ours) = value;
        if (!baseline && p99 && aim >= 0) {
            l.aim = aim;
        }
    };
    set("page step p50", figures.page.p50, false);
    set("page step p99", figures.page.p99, true);
    set(small + " p50", figures.small.p50, false);
    set(small + " p99", figures.small.p99, true);
    return figures;
}

// Runs the benchmarks the command line names and prints the summary table.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}

}  // namespace QBBenchUi
