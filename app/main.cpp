#include <QApplication>
#include <QDir>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    QBLog::setup(QDir(QBPathHelper::documentDir()).filePath(QStringLiteral("Logs")));
    QB_LOG_INFO("app", "Quillbox {} starting", QApplication::applicationVersion());
    // The deployment file's account values, before any account is read.
    QBContactsSetup::setup();
    return 0;
}
