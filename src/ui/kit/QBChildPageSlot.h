#pragma once

#include <QObject>
#include <QPointer>

class QBBaseViewController;
class QWidget;

// One child page shown over a page's own contents, its view filling the page and following its
// size. The page covers the host's other children (QBCover): neither Tab, the arrow keys nor a
// screen reader reach what is not on screen. Setting another takes the old view out without
// deleting it, and shows again what it covered, the keys back where they were: controllers
// belong to whoever made them.
class QBChildPageSlot : public QObject {
    Q_OBJECT

public:
    explicit QBChildPageSlot(QObject* parent = nullptr);

    QBBaseViewController* current() const { return m_current; }
    // Shows `controller`'s view over `host` (null: none); the same controller again does nothing.
    void setCurrent(QWidget* host, QBBaseViewController* controller);

    // The first control of `page` that Tab stops on, or null.
    static QWidget* firstTabStop(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QBBaseViewController> m_current;
    QPointer<QWidget> m_host;
};
