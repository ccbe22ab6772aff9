#pragma once

#include <QString>

// One-time set-up at launch: the log outputs, then the image cache. No state of its own.
class QBStartup {
public:
    static QBStartup& shared();

    // The log folder (also where crash reports go): the data folder + "Logs".
    static QString logDirectory();

    void setupAll();
    // Console, system log and the daily file in logDirectory().
    void setupLog();
    // The picture cache, keyed by scheme, host and path, so every signing of one object
    // shares an entry.
    void setupCache();
};
