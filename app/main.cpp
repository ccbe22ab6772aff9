#include <QApplication>
#include <QDir>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    QBLog::setup(QDir(QBPathHelper::documentDir()).filePath(QStringLiteral("Logs")));
    QB_LOG_INFO("app", "Quillbox {} starting", QApplication::applicationVersion());
    return 0;
}
