// Whether somebody can be looking at a widget: its own window in front, whatever other window
// of the application is active.

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/kit/QBFrontWindow.h"

namespace {

struct FrontCase {
    const char* name;
    // Arranges the window (holding the page) and another window of the application.
    void (*arrange)(QWidget& window, QWidget& page, QWidget& other);
    bool inFront;
};

void activate(QWidget& window) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
}

TEST(QBFrontWindowTest, OnlyTheWidgetsOwnWindowInFrontCounts) {
    const FrontCase cases[] = {
        {"its window active", [](QWidget& w, QWidget&, QWidget&) { activate(w); }, true},
        {"its page hidden",
         [](QWidget& w, QWidget& page, QWidget&) {
             activate(w);
             page.hide();
         },
         false},
        {"no window active",
         [](QWidget&, QWidget&, QWidget&) { QApplication::setActiveWindow(nullptr); }, false},
        {"another window of the app active",
         [](QWidget&, QWidget&, QWidget& other) {
             other.show();
             activate(other);
         },
         false},
        {"its window minimized but still active",
         [](QWidget& w, QWidget&, QWidget&) {
             activate(w);
             w.showMinimized();
             QApplication::setActiveWindow(&w);
         },
         false},
        {"its window hidden", [](QWidget& w, QWidget&, QWidget&) { w.hide(); }, false},
    };
    for (const FrontCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* page = new QWidget(&window);
        layout->addWidget(page);
        window.resize(200, 200);
        window.show();
        QWidget other;
        other.resize(100, 100);
        c.arrange(window, *page, other);
        EXPECT_EQ(QBFrontWindow::isInFront(page), c.inFront);
    }
    EXPECT_FALSE(QBFrontWindow::isInFront(nullptr));
}

}  // namespace
