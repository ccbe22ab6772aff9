// Kept apart from QBTestSupport.cpp, which core-only programs (benchmarks) build without Qt
// Widgets.
#include <QDir>
#include <QWidget>

#include "support/QBTestSupport.h"

namespace QBTest {

QString saveSnapshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QB_SNAPSHOT_DIR");
    if (folder.isEmpty() || !widget || !QDir().mkpath(folder)) {
        return QString();
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path, "PNG") ? path : QString();
}

}  // namespace QBTest
