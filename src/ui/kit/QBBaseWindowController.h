#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The base of the application's window controllers. The window is made on first use (loadWindow,
// then windowDidLoad); by default it is a window without a title bar whose contents are the
// view described under the controller's class name (QBViewUtility), so a subclass (which
// declares Q_OBJECT) finds its contents by its own name. The controller owns its window.
// Main thread only.
class QBBaseWindowController : public QObject {
    Q_OBJECT

public:
    explicit QBBaseWindowController(QObject* parent = nullptr);
    ~QBBaseWindowController() override;

    // The name the window's contents are described under: the controller's class name.
    virtual QString windowNibName() const;

    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }

    // Shows the window in front, active.
    void showWindow();
    void close();

protected:
    virtual QWidget* loadWindow();
    virtual void windowDidLoad();

private:
    QPointer<QWidget> m_window;
};
