#pragma once

#include <QWidget>

#include <functional>

// A plain view that reports left mouse presses. The press still goes on as for any view (to the
// parent when nothing takes it) before the block runs.
class QBMouseDownView : public QWidget {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    explicit QBMouseDownView(QWidget* parent = nullptr);

    void setMouseDownBlock(Block block) { m_mouseDownBlock = std::move(block); }
    const Block& mouseDownBlock() const { return m_mouseDownBlock; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Block m_mouseDownBlock;
};
