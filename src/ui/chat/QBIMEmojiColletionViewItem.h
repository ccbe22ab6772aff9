#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

#include <functional>

// One cell of the emoji picker's grid: the emoji's picture in a frame of thin grid lines, tinted
// grey while the pointer is over it. The whole cell is the click target. The picker lays cells
// out overlapping by one point, so the lines of neighbours fall on each other. Main thread only.
class QBIMEmojiColletionViewItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kItemSize = 30;
    static constexpr int kImageWidth = 25;
    static constexpr int kImageHeight = 22;
    // Grid lines and the hover tint: a mid grey at a fifth. The lines are drawn opaque in that
    // grey over white, so that where neighbours overlap the line is no darker.
    static constexpr QRgb kLineGrey = 0x808080;
    static constexpr double kLineAlpha = 0.2;

    explicit QBIMEmojiColletionViewItem(QWidget* parent = nullptr);

    // The reuse name of the cell kind: the class name.
    static QString identifier();

    const QPixmap& image() const { return m_image; }
    void setImage(const QPixmap& image);

    // Run on a click; an empty block leaves clicks unanswered.
    void setClickBlock(std::function<void()> block) { m_clickBlock = std::move(block); }
    // Runs the click block when it is set (a click of the cell comes here).
    void click();

    // The picker's keyboard highlight, framed in the accent colour.
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // True while the hover tint is on.
    bool isHoverTinted() const;

    static QColor hoverColor();
    static QColor lineColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    std::function<void()> m_clickBlock;
    bool m_highlighted = false;
};
