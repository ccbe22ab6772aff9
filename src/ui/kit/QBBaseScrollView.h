#pragma once

#include <functional>

#include "ui/kit/QBDisableScrollView.h"

// The scroll view around most lists: thin translucent scroll bars laid over the content, and a
// callback for pulling at the top. At the top of its content an upward wheel movement calls
// scrollToTopBlock once per wheel event instead of scrolling, so the content never bounces past
// its top (a chat loads older messages there).
class QBBaseScrollView : public QBDisableScrollView {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    explicit QBBaseScrollView(QWidget* parent = nullptr);

    const Block& scrollToTopBlock() const { return m_scrollToTopBlock; }
    void setScrollToTopBlock(Block block) { m_scrollToTopBlock = std::move(block); }

    static constexpr double kScrollerAlpha = 0.6;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    // True when the area scrolls a document: a widget set with setWidget(), or content of a
    // subclass's own.
    virtual bool hasDocument() const;

private:
    void commonInit();
    void applyOverlayScrollers();

    Block m_scrollToTopBlock;
};
