#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the Tab stops under one root widget in reading order (QBTabOrder). It watches the
// application's events for what changes that order under the root: a control added, shown,
// hidden or moved (a pane or page swapped in, a sidebar folded, a layout that placed its
// children again); each such change asks for one ordering, made once the events of the moment
// are handled, or at once when a Tab or Backtab comes first. A Tab press with nothing changed
// costs no ordering. Made by QBTabOrder::keepInReadingOrder; the root owns it.
class QBTabOrderKeeper : public QObject {
    Q_OBJECT

public:
    explicit QBTabOrderKeeper(QWidget* root);
    ~QBTabOrderKeeper() override;

    // The keeper of this root; null when it has none.
    static QBTabOrderKeeper* of(const QWidget* root);

    // How many times the stops were ordered (tests: a press that changed nothing orders none).
    int orderings() const { return m_orderings; }
    // An ordering is asked for and not made yet.
    bool isPending() const { return m_pending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Something under the root that holds a stop changed: order once the moment's events ran.
    void changed();
    // Orders now when a change asked for it (and this root is not under another kept one).
    void orderIfPending();
    bool isUnderRoot(const QWidget* widget) const;
    // Another keeper's root holds this one's: that keeper orders this root's stops too.
    bool isNested() const;

    QPointer<QWidget> m_root;
    bool m_pending = false;
    bool m_posted = false;
    int m_orderings = 0;
};
