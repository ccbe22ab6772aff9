#pragma once

#include <QScrollArea>

// A scroll area whose wheel can be switched off: while disableScroll is set, wheel events over
// the content are dropped (not passed to an enclosing view either); the scroll bars and scrolling
// from code still work.
class QBDisableScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit QBDisableScrollView(QWidget* parent = nullptr);

    bool disableScroll() const { return m_disableScroll; }
    void setDisableScroll(bool disable) { m_disableScroll = disable; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_disableScroll = false;
};
