#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Makes a bar or page laid over its parent's other children cover them for the keys and for a
// screen reader too, not only for the eye: while it is shown, every sibling lying wholly under
// it is hidden, so that neither Tab, the arrow keys, typing nor the accessibility tree reach
// what is not on screen. A covered sibling shown again meanwhile (or a new one put under it)
// is hidden at once, and keys handed to a covered control go to the cover. The keys, if they
// were in what it covers, go to its first Tab stop; when it hides, what it covered shows again
// and the keys, if they were in it, go back where they were. Widgets other code hid stay as
// they are.
class QBCover : public QObject {
    Q_OBJECT

public:
    // From now on `cover` covers what lies under it whenever it is shown (once per widget; a
    // second call does nothing). It lives as long as `cover`.
    static void install(QWidget* cover);
    // Whether `widget` is hidden now because a cover lies over it.
    static bool isCovered(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QBCover(QWidget* cover);
    void coverSiblings();
    void uncover();
    // Whether the sibling lies wholly under the cover (an empty one: its corner does).
    bool liesUnder(const QWidget* sibling) const;
    void hideSibling(QWidget* sibling);
    void watchSibling(QObject* child);
    void keysMoved(QWidget* old, QWidget* now);
    // Once the page's layout settles: shows again what no longer lies under the cover and hides
    // what now does.
    void scheduleFollow();
    void followGeometry();

    QWidget* m_cover = nullptr;
    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_covered;
    // The control that had the keys in what is covered.
    QPointer<QWidget> m_coveredFocus;
    bool m_covering = false;
    bool m_followPending = false;
};
