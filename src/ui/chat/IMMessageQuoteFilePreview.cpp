/*
 * Raises a quoted file's card in a popover. showFile checks its input, makes the popover and
 * passes on the model; setFileModel then sizes the popover to the card and hands the model to the
 * content that quotePreviewVC makes on demand. The environment is read only when that content is
 * made, so it is fixed at construction.
 */
#include "ui/chat/IMMessageQuoteFilePreview.h"

#include <QWidget>

#include "model/im/QBIMFileModel.h"
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"
#include "ui/chat/QBIMQuoteFilePreviewVC.h"
#include "ui/kit/QBApplicationPalette.h"

IMMessageQuoteFilePreview::IMMessageQuoteFilePreview(QObject* parent) : QBPopover(parent) {
    IMMessageQuoteFilePreview_commonInit();
}

IMMessageQuoteFilePreview::IMMessageQuoteFilePreview(Environment environment, QObject* parent)
    : QBPopover(parent), m_environment(std::move(environment)) {
    IMMessageQuoteFilePreview_commonInit();
}

IMMessageQuoteFilePreview::~IMMessageQuoteFilePreview() = default;

void IMMessageQuoteFilePreview::IMMessageQuoteFilePreview_commonInit() {
    window()->setObjectName(QStringLiteral("qb_quoteFilePreviewPopover"));
    // Light in every desktop theme, as the file card itself is.
    window()->setPalette(QBApplicationPalette::palette());
}

QBIMQuoteFilePreviewVC* IMMessageQuoteFilePreview::quotePreviewVC() {
    // The guarded pointer reads as null again if the content is destroyed, and the next call then
    // builds a new one.
    if (!m_quotePreviewVC) {
        auto* content = m_environment ? new QBIMQuoteFilePreviewVC(*m_environment, this)
                                      : new QBIMQuoteFilePreviewVC(this);
        m_quotePreviewVC = content;
        setContentWidget(content->view());
    }
    return m_quotePreviewVC;
}

void IMMessageQuoteFilePreview::setFileModel(std::shared_ptr<QBIMFileModel> fileModel) {
    m_fileModel = std::move(fileModel);
    QRect frame(0, 0, static_cast<int>(QBIMConversationFileCellViewLayoutModel::kCardWidth),
                static_cast<int>(QBIMConversationFileCellViewLayoutModel::kCardHeight));
    if (m_fileModel) {
        // Only the size of this frame is used. toAlignedRect rounds outwards, so a card 200.5 wide
        // from x 0 gives 201 and no edge is cut off. Without a model the default card size above
        // stands.
        frame = QBIMConversationFileCellViewLayoutModel::layoutModelWithMessageModel(
                    *m_fileModel, kPreferredWidth)
                    ->fileViewFrame()
                    .toAlignedRect();
    }
    setContentSize(frame.size());
    QBIMQuoteFilePreviewVC* content = quotePreviewVC();
    content->setFileModel(m_fileModel);
    content->setViewRect(QRect(content->view()->pos(), frame.size()));
}

IMMessageQuoteFilePreview* IMMessageQuoteFilePreview::showFile(
    std::shared_ptr<QBIMFileModel> fileModel, const QPoint& anchorPoint, QWidget* anchorWidget,
    Environment environment) {
    if (!fileModel || anchorWidget == nullptr || !anchorWidget->isVisible()) {
        return nullptr;
    }
    // The anchor is the parent, so the popover is destroyed with it even if it was never closed.
    auto* popover = new IMMessageQuoteFilePreview(std::move(environment), anchorWidget);
    // Made for this one click: gone once it is closed.
    connect(popover, &QBPopover::closed, popover, &QObject::deleteLater);
    // This call also makes the content, which setFileModel below then finds ready.
    popover->quotePreviewVC()->setSheetHost(anchorWidget);
    popover->setFileModel(std::move(fileModel));
    popover->showRelativeToRect(QRect(anchorPoint, QSize(1, 1)), anchorWidget, Qt::TopEdge);
    return popover;
}
