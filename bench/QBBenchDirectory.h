#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include "server/QBContactEndpoints.h"

// A generated enterprise directory for the benchmarks: the stand-in's generator writes the
// download reply, which is decoded as a sync decodes it.
namespace QBBenchDirectory {

// Longest any step may take: past it a benchmark fails instead of waiting for a callback that
// never comes.
constexpr int kStepDeadlineMs = 10 * 60 * 1000;

// The end of a step that reports through a callback: an event loop that runs until finish()
// or the deadline. Shared with the callback, which may outlive a step that gave up.
class Awaited {
public:
    void finish();
    // Whether finish() came before the deadline.
    bool wait(const char* step);

private:
    QEventLoop m_loop;
    bool m_finished = false;
};

// Writes the zlib-compressed reply of that many employees and branches into folder/name and
// returns it; empty when the generator failed.
QByteArray generateReply(const QString& folder, const QString& name, int employees, int branches,
                         const QStringList& extra = {});

QBContactEndpoints::DirectoryReply decode(QByteArray body);

}  // namespace QBBenchDirectory
