// The baseline of the start-up benchmark: a Qt Widgets program showing one empty window, which
// reports its first expose the same way the application does and quits.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class ExposeReporter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!m_done && event->type() == QEvent::Expose && window && window->isExposed()) {
            m_done = true;
            std::printf("exposed\n");
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_done = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ExposeReporter reporter;
    app.installEventFilter(&reporter);
    QWidget window;
    window.resize(420, 300);
    window.show();
    return QApplication::exec();
}
