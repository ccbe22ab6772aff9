/*
 * Shows an image message's picture and chooses where it comes from. Binding a message clears the
 * earlier picture and starts the spinner; loading waits for setLayoutModel(), because the decode
 * size depends on the layout. Pictures in memory are tried first, then the loader is asked whether
 * it holds the full picture, and the answer picks the full address or the thumbnail's. m_binding
 * ties the late answers to the message they were asked for.
 */
#include "ui/cells/QBIMConversationImageCellView.h"

#include <algorithm>
#include <cmath>

#include "model/im/QBIMImageModel.h"
#include "ui/cells/QBIMBubbleImageView.h"
#include "ui/cells/QBIMConversationImageCellViewLayoutModel.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBImagePreviewPanel.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBWebImageView.h"

namespace {

constexpr int kIndicatorSide = 20;

bool usableSize(const QSizeF& size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}

}  // namespace

QBIMConversationImageCellView::QBIMConversationImageCellView(QWidget* parent)
    : QBIMConversationBaseAvatarCellView(parent) {
    m_imageView = new QBIMBubbleImageView(this);
    m_imageView->hide();
    // A QPointer turns null once the cell is destroyed, so a late double click does nothing.
    QPointer<QBIMConversationImageCellView> self(this);
    m_imageView->setDoubleClickBlock([self] {
        if (self) {
            self->doubleClickImage();
        }
    });
    adoptBubbleActions(m_imageView);
    m_indicator = new QBIndicator(this);
    m_indicator->resize(kIndicatorSide, kIndicatorSide);
    m_indicator->setDisplayedWhenStopped(false);
    m_indicator->hide();
}

// m_loader is a QPointer, so a loader destroyed after setImageLoader() also gives way to the
// shared one.
QBImageLoader& QBIMConversationImageCellView::imageLoader() const {
    return m_loader ? *m_loader : QBImageLoader::shared();
}

std::shared_ptr<QBIMImageModel> QBIMConversationImageCellView::imageMessage() const {
    return std::dynamic_pointer_cast<QBIMImageModel>(messageModel());
}

void QBIMConversationImageCellView::setMessageModel(
    const std::shared_ptr<QBIMMessageModel>& message) {
    const auto image = std::dynamic_pointer_cast<QBIMImageModel>(message);
    m_imageView->setMessage(message);
    m_imageView->setIsMergePreview(isMergePreview());
    m_imageView->setIsSelect(isSelectionButtonShown());
    // The declared size only shapes the drawing: a thumbnail fills the place of its picture.
    m_imageView->setPictureSize(image && usableSize(image->imageSize()) ? image->imageSize()
                                                                        : QSizeF());
    // A reload binds visible rows again: a picture already shown for the message stays.
    if (message && message == messageModel() && m_shown != Shown::Nothing) {
        // m_binding stays as it is, so a load on its way for this message may still land, such as
        // the full picture after its thumbnail.
        QBIMConversationBaseAvatarCellView::setMessageModel(message);
        return;
    }
    // Answers asked for under the earlier number no longer match. The same message also gets here
    // when bound again while nothing is shown, so a failed load is tried again.
    ++m_binding;
    // The earlier message's picture, and any load still on its way, go.
    QBWebImageView::cancelImageLoad(m_imageView);
    m_imageView->setImage(QImage());
    m_shown = Shown::Nothing;
    startIndicatorAnimation();
    QBIMConversationBaseAvatarCellView::setMessageModel(message);
    if (!image) {
        stopIndicatorAnimation();
        return;
    }
    // Loading cannot start here: the layout model in place may still be the earlier row's, or
    // none.
    m_waitsForLayout = true;
}

void QBIMConversationImageCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    QBIMConversationBaseAvatarCellView::setLayoutModel(layoutModel);
    const auto image = imageMessage();
    if (!m_waitsForLayout || !image) {
        return;
    }
    // Cleared before loading, so another layout for the same message, as after a resize, starts no
    // second load.
    m_waitsForLayout = false;
    if (showPictureInMemory()) {
        return;
    }
    QPointer<QBIMConversationImageCellView> self(this);
    const quint64 binding = m_binding;
    // The answer may come after the cell has been destroyed or bound to another message; it is
    // then ignored.
    imageLoader().cachedImageExists(image->imageOssUrl(), [self, binding](bool held) {
        if (self && self->m_binding == binding) {
            self->loadPicture(held);
        }
    });
}

bool QBIMConversationImageCellView::showPictureInMemory() {
    const auto message = imageMessage();
    const int pixels = displayPixelSize();
    // The full picture wins when both are in memory; either one is enough to skip the question to
    // the cache.
    for (const bool full : {true, false}) {
        const QString address = full ? message->imageOssUrl() : message->thumbOssUrl();
        if (!imageLoader().memoryImage(address, pixels).isNull()) {
            // The load completes before it returns: the picture is in memory.
            loadPicture(full);
            return true;
        }
    }
    return false;
}

void QBIMConversationImageCellView::loadPicture(bool fullImageCached) {
    const auto message = imageMessage();
    if (!message) {
        return;
    }
    const QString address = fullImageCached ? message->imageOssUrl() : message->thumbOssUrl();
    const Shown shows = fullImageCached ? Shown::FullImage : Shown::Thumbnail;
    QPointer<QBIMConversationImageCellView> self(this);
    const QPointer<QBIMBubbleImageView> view(m_imageView);
    // A failed load keeps what the bubble shows; only the view's current load lands.
    QBWebImageView::setImageWithUrl(
        m_imageView, address, displayPixelSize(), QImage(),
        [view](const QImage& picture) {
            if (view && !picture.isNull()) {
                view->setImage(picture);
            }
        },
        [self, shows](const QImage& picture, const QBError&) {
            // Only a picture that arrived changes m_shown, so a failure leaves Nothing in place
            // and the next bind loads again.
            if (self && !picture.isNull()) {
                self->m_shown = shows;
            }
        },
        &imageLoader());
    // Runs once the load has been started, not when it ends: the spinner covers the question to
    // the cache, not the transfer.
    stopIndicatorAnimation();
}

int QBIMConversationImageCellView::displayPixelSize() const {
    QSizeF display = contentSize();
    // Without an image layout contentSize() is empty and the result would be 0, so the
    // placeholder's side stands in.
    if (display.isEmpty()) {
        display = QSizeF(QBIMConversationImageCellViewLayoutModel::kPlaceholderSide,
                         QBIMConversationImageCellViewLayoutModel::kPlaceholderSide);
    }
    // A 200 x 100 bubble at a pixel ratio of 1.5 gives 300. Fractions round up, so the picture is
    // not decoded smaller than it is drawn.
    return static_cast<int>(
        std::ceil(std::max(display.width(), display.height()) * devicePixelRatioF()));
}

void QBIMConversationImageCellView::startIndicatorAnimation() {
    if (m_indicator->isAnimating()) {
        return;
    }
    m_imageView->hide();
    placeIndicator();
    m_indicator->show();
    m_indicator->raise();
    m_indicator->startAnimation();
}

void QBIMConversationImageCellView::stopIndicatorAnimation() {
    m_indicator->stopAnimation();
    m_indicator->hide();
    // Outside the container the view stays hidden; layoutParts() shows it once it has been placed.
    if (containerView() != nullptr && m_imageView->parentWidget() == containerView()) {
        m_imageView->show();
    }
}

void QBIMConversationImageCellView::doubleClickImage() {
    const auto message = imageMessage();
    if (!message || m_imageView->image().isNull()) {
        return;
    }
    QBImagePreviewPanel& panel = QBImagePreviewPanel::shared();
    const QBImagePreviewPanel::Token token = panel.beginPreview(m_imageView->image());
    panel.present();

    const QPointer<QBImagePreviewPanel> shownIn(&panel);
    QPointer<QBIMConversationImageCellView> self(this);
    const quint64 binding = m_binding;
    // The panel and the cell are guarded separately: the preview is finished even when the row has
    // moved on, and with a null picture after a failure, while the bubble loads only under the
    // same binding.
    imageLoader().loadImage(message->imageOssUrl(), 0,
                            [shownIn, token, self, binding](const QImage& picture, const QBError&) {
                                if (shownIn) {
                                    shownIn->finishPreview(token, picture);
                                }
                                // The full picture is on disk now: the bubble shows it too, at its
                                // display size.
                                if (!picture.isNull() && self && self->m_binding == binding) {
                                    self->loadPicture(true);
                                }
                            });
}

QSizeF QBIMConversationImageCellView::contentSize() const {
    const auto* model =
        dynamic_cast<const QBIMConversationImageCellViewLayoutModel*>(layoutModel().get());
    return model != nullptr ? model->imageViewFrame().size() : QSizeF();
}

void QBIMConversationImageCellView::layoutParts() {
    QBIMConversationBaseAvatarCellView::layoutParts();
    QWidget* container = containerView();
    if (container == nullptr || !messageModel() || contentSize().isEmpty()) {
        return;
    }
    // The row's flags may change without a new message (multi-select mode).
    m_imageView->setIsMergePreview(isMergePreview());
    m_imageView->setIsSelect(isSelectionButtonShown());
    placeContent(m_imageView);
    // A layout pass can come while the cache is still being asked, and must not reveal the empty
    // view beside the spinner.
    m_imageView->setVisible(!m_indicator->isAnimating());
    placeIndicator();
}

void QBIMConversationImageCellView::placeIndicator() {
    QWidget* container = containerView();
    if (container == nullptr) {
        return;
    }
    // The indicator is a child of the cell, so the container's centre is mapped into the cell's
    // coordinates. For a centre of (100, 60) a 20 x 20 spinner, whose own centre is (9, 9), goes
    // to (91, 51).
    const QPoint centre = container->mapTo(this, container->rect().center());
    m_indicator->move(centre - m_indicator->rect().center());
    m_indicator->raise();
}
