#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QBBaseViewController;
class QWidget;

// One child page shown over a page's own contents, its view filling the page and following its
// size. What the page covers (the host's other children) is hidden while it is shown, so that
// neither Tab, the arrow keys nor a screen reader reach what is not on screen; the keys, if they
// were in what is covered, go to the page. Setting another takes the old view out without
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
    void cover(QWidget* shown);
    void uncover();

    QPointer<QBBaseViewController> m_current;
    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_covered;
    // The control that had the keys in what the page covers.
    QPointer<QWidget> m_coveredFocus;
};
