// Cold start to the first window on screen: the application (its login window) against a
// minimal Qt Widgets program, each started as a fresh process the same way, 10 runs each,
// median. Each application run gets fresh, empty folders (first launch).
//
//   quillbox_bench_startup [QUILLBOX MINIMAL_WINDOW]
// Without paths, the programs of the same build folder are used.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// An even count, so median() averages two middle values. Each round starts both programs once with
// the same environment, which makes 20 processes in all.
constexpr int kRuns = 10;
// Applies to each wait separately: every waitForReadyRead() gets the full 30 seconds, and so does
// the wait for the exit.
constexpr int kDeadlineMs = 30000;

// Milliseconds from start() to the "exposed" line; -1 on failure.
double runOnce(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    // Output is accumulated, so the marker is found even when it arrives split over two reads.
    while (!output.contains("exposed")) {
        // Also false when the program could not be started or ended without printing the marker,
        // so those cases return -1 as a timeout does.
        if (!process.waitForReadyRead(kDeadlineMs)) {
            std::fprintf(stderr, "%s: no expose: %s\n", qPrintable(program),
                         process.readAllStandardError().right(2000).constData());
            process.kill();
            process.waitForFinished();
            return -1;
        }
        output += process.readAllStandardOutput();
    }
    // Taken before waiting for the exit, so the program's shutdown is not counted.
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // A program that lingers after its marker is killed, but its time still counts.
    if (!process.waitForFinished(kDeadlineMs)) {
        process.kill();
        process.waitForFinished();
    }
    return elapsed;
}

// Takes a copy, so sorting leaves the caller's list in run order. Needs at least one value. With
// 10 values it averages indexes 4 and 5; with 1, 2, 3, 4 it gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Both paths are needed; with fewer, or an option first, the whole list is replaced, keeping
    // the application at index 1 and the minimal program at index 2.
    if (args.size() < 3 || args.at(1).startsWith(QLatin1Char('-'))) {
        const QDir here(QCoreApplication::applicationDirPath());
        args = {args.at(0), here.filePath(QStringLiteral("../app/quillbox")),
                here.filePath(QStringLiteral("quillbox_minimal_window"))};
    }
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // Falls back to offscreen only when neither a display nor a platform is named; an explicit
    // QT_QPA_PLATFORM is kept.
    if (!base.contains(QStringLiteral("DISPLAY")) &&
        !base.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !base.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    std::printf("platform: %s\n", qPrintable(base.value(QStringLiteral("QT_QPA_PLATFORM"),
                                                        QStringLiteral("default"))));

    std::vector<double> appTimes;
    std::vector<double> minimalTimes;
    for (int i = 0; i < kRuns; ++i) {
        // Lives for one round: the destructor removes the folder after both processes have ended.
        QTemporaryDir home;
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // Nothing here creates this file.
        env.insert(QStringLiteral("QUILLBOX_DEPLOYMENT"),
                   home.filePath(QStringLiteral("none.json")));
        env.insert(QStringLiteral("QUILLBOX_EXIT_ON_FIRST_EXPOSE"), QStringLiteral("1"));
        // Alternate, so both see the same machine load.
        minimalTimes.push_back(runOnce(args.at(2), {}, env));
        appTimes.push_back(runOnce(args.at(1), {}, env));
        // The -1 of a failed run must not reach the medians, so one failure ends the benchmark.
        if (minimalTimes.back() < 0 || appTimes.back() < 0) {
            return 1;
        }
    }
    std::printf("minimal Qt Widgets window: median %.1f ms (min %.1f, max %.1f)\n",
                median(minimalTimes), *std::min_element(minimalTimes.begin(), minimalTimes.end()),
                *std::max_element(minimalTimes.begin(), minimalTimes.end()));
    std::printf("quillbox first window:     median %.1f ms (min %.1f, max %.1f)\n",
                median(appTimes), *std::min_element(appTimes.begin(), appTimes.end()),
                *std::max_element(appTimes.begin(), appTimes.end()));
    return 0;
}
