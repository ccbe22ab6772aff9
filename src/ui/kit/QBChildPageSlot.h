#pragma once

#include <QObject>
#include <QPointer>

class QBBaseViewController;
class QWidget;

// One child page shown over a page's own contents, its view filling the page and following its
// size. Setting another takes the old view out without deleting it: controllers belong to
// whoever made them.
class QBChildPageSlot : public QObject {
    Q_OBJECT

public:
    explicit QBChildPageSlot(QObject* parent = nullptr);

    QBBaseViewController* current() const { return m_current; }
    // Shows `controller`'s view over `host` (null: none); the same controller again does nothing.
    void setCurrent(QWidget* host, QBBaseViewController* controller);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QBBaseViewController> m_current;
    QPointer<QWidget> m_host;
};
