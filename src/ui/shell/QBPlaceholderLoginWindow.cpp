/*
 * Builds the whole window in its constructor: a one-item menu bar above a centred, wrapping label,
 * all parented to the window and deleted with it.
 */
#include "ui/shell/QBPlaceholderLoginWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "foundation/QBLocalization.h"

QBPlaceholderLoginWindow::QBPlaceholderLoginWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QBPlaceholderLoginWindow"));
    setWindowTitle(QStringLiteral("Quillbox"));
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    QMenu* menu = menuBar->addMenu(QStringLiteral("Quillbox"));
    auto* quit = new QAction(QBLocalized(QStringLiteral("PM_App_Quit")), this);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    menu->addAction(quit);
    // setMenuBar puts the bar along the top edge outside the layout's margins; added as an
    // ordinary widget it would be inset by them.
    layout->setMenuBar(menuBar);
    auto* label = new QLabel(QBLocalized(QStringLiteral("PM_App_PlaceholderLogin")), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}
