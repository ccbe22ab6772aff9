#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/cells/QBIMBubbleActions.h"

class QMenu;
class QBIMMessageModel;

// The content of an image bubble: the picture scaled down to fit the view (never up), centred,
// its corners rounded; a soft grey box while there is none. A double click (exactly the second
// press) asks for the picture to be opened; a single click does nothing. Its context menu
// copies the picture and, outside multi-select mode and the merged-history preview, quotes or
// selects the message. The image cell sets the picture.
class QBIMBubbleImageView : public QWidget, public QBIMBubbleActions {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 10;

    explicit QBIMBubbleImageView(QWidget* parent = nullptr);

    std::shared_ptr<QBIMMessageModel> message() const { return boundMessage(); }
    void setMessage(const std::shared_ptr<QBIMMessageModel>& message) { setBoundMessage(message); }

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    // The size of the picture the image stands for (a thumbnail stands for a larger one): the
    // image is drawn as if it were that big, still scaled down to fit. Only the drawing follows
    // it; an empty size draws the image at its own size.
    QSizeF pictureSize() const { return m_pictureSize; }
    void setPictureSize(const QSizeF& size);
    // Where the image is drawn, in the view's coordinates; empty without an image.
    QRectF imageRect() const;

    void setDoubleClickBlock(Block block) { m_doubleClickBlock = std::move(block); }

    // The context menu's items: Copy, then Quote and Select unless the row is in multi-select
    // mode or the merged-history preview. Pictures offer no recall.
    QBIMBubbleMenu::Items menuItems();
    // A new context menu owned by the view (the one a right click pops up).
    QMenu* makeContextMenu();

    // Puts the picture on the clipboard; nothing without one.
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void renderPicture(const QSize& size, qreal ratio);
    QImage m_image;
    QSizeF m_pictureSize;
    // The picture scaled and rounded for the size it was last painted at, and scaled alone when
    // it is opaque: rows repaint often.
    QPixmap m_rendered;
    QPixmap m_opaque;
    qint64 m_renderedKey = 0;
    Block m_doubleClickBlock;
};
