#pragma once

#include <QPointer>

#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/kit/QBImageLoader.h"

class QBIMBubbleImageView;
class QBIMImageModel;
class QBIndicator;

// The cell of an image message: the picture in the bubble, decoded at the size it is shown at.
// While the cell asks the cache whether it holds the full picture a spinner stands in; then the
// cached full picture, else the thumbnail, loads into the bubble (a grey box until it comes, and
// for good when it fails). A double click on a picture opens the full picture in the preview
// window. Pooled: a picture that arrives for an earlier message never lands here.
class QBIMConversationImageCellView : public QBIMConversationBaseAvatarCellView {
    Q_OBJECT

public:
    // What the bubble shows.
    enum class Shown { Nothing, Thumbnail, FullImage };

    explicit QBIMConversationImageCellView(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("QBIMConversationImageCellView"); }

    void setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) override;
    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

    QBIMBubbleImageView* bubbleimageView() const { return m_imageView; }
    QBIndicator* indicator() const { return m_indicator; }
    Shown shown() const { return m_shown; }

    // The loader the cell's pictures come through; null: the shared one.
    void setImageLoader(QBImageLoader* loader) { m_loader = loader; }
    QBImageLoader& imageLoader() const;

    void startIndicatorAnimation();
    void stopIndicatorAnimation();
    // Opens the full picture in the preview window; nothing while no picture is shown.
    void doubleClickImage();
    // The longest side, in pixels, the bubble's picture is decoded at: its display size on a
    // screen of this cell's pixel ratio.
    int displayPixelSize() const;

protected:
    QSizeF contentSize() const override;
    void layoutParts() override;

private:
    std::shared_ptr<QBIMImageModel> imageMessage() const;
    // Loads the picture into the bubble: the full one when the cache holds it, else the
    // thumbnail.
    void loadPicture(bool fullImageCached);
    // Shows the picture at once when it is in memory at the display size (a row scrolled back
    // into view); false when the cache must be asked.
    bool showPictureInMemory();
    void placeIndicator();

    QBIMBubbleImageView* m_imageView = nullptr;
    QBIndicator* m_indicator = nullptr;
    QPointer<QBImageLoader> m_loader;
    Shown m_shown = Shown::Nothing;
    // Which message an answer was asked for: pooled cells move on.
    quint64 m_binding = 0;
    // The message is bound and its layout (which gives the display size) is still to come.
    bool m_waitsForLayout = false;
};
