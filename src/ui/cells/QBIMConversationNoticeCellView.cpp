/*
 * Paints a centred notice on a rounded plate and puts a transparent button over its text while the
 * layout model offers editing again. Text, size and offer come from the layout model; the cell
 * keeps only a text document, built at the first paint and dropped when another model is set. The
 * plate, the text and the button are all placed from backgroundFrame(), so they stay aligned.
 */
#include "ui/cells/QBIMConversationNoticeCellView.h"

#include <QPainter>
#include <QTextDocument>

#include <cmath>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationNoticeCellViewLayoutModel.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/kit/QBHandCursorButton.h"

namespace {

using NoticeModel = QBIMConversationNoticeCellViewLayoutModel;

// Null when the row has no layout or one of another kind; callers then draw and place nothing.
const NoticeModel* noticeModel(const QBIMConversationBaseCellView& cell) {
    return dynamic_cast<const NoticeModel*>(cell.layoutModel().get());
}

}  // namespace

QBIMConversationNoticeCellView::QBIMConversationNoticeCellView(QWidget* parent)
    : QBIMConversationBaseCellView(parent) {
    QBIMConversationNoticeCellView_commonInit();
}

// Defined here because the header only declares QTextDocument, and unique_ptr needs the complete
// type to delete it.
QBIMConversationNoticeCellView::~QBIMConversationNoticeCellView() = default;

void QBIMConversationNoticeCellView::QBIMConversationNoticeCellView_commonInit() {
    // A transparent button over the text: the offer's click area.
    m_reEditButton = new QBHandCursorButton(this);
    m_reEditButton->setFlat(true);
    m_reEditButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_reEditButton->setAccessibleName(QBLocalized(QStringLiteral("Recall_ReEdit")));
    m_reEditButton->hide();
    connect(m_reEditButton, &QAbstractButton::clicked, this, [this] { clickReEdit(); });
}

void QBIMConversationNoticeCellView::setLayoutModel(
    const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) {
    // m_documentFor is only compared, never dereferenced, so it may outlive its model. Setting the
    // same model again keeps the document.
    if (layoutModel.get() != m_documentFor) {
        // Laid out again at the next paint; the pointer alone could name a later model.
        m_document.reset();
        m_documentFor = nullptr;
    }
    QBIMConversationBaseCellView::setLayoutModel(layoutModel);
    // Read after the base class has taken the new model; before that call it would still be the
    // earlier one.
    const NoticeModel* model = noticeModel(*this);
    const bool offers = model != nullptr && model->offersReEdit();
    m_reEditButton->setEnabled(offers);
    m_reEditButton->setVisible(offers);
    setAccessibleName(model != nullptr ? model->attributedString().text : QString());
    update();
}

QRectF QBIMConversationNoticeCellView::backgroundFrame() const {
    const NoticeModel* model = noticeModel(*this);
    if (model == nullptr) {
        return {};
    }
    const QSizeF text = model->textViewFrame().size();
    const double plateWidth = text.width() + kBackgroundWidthOffset;
    // In a cell 400 wide, text of 181 makes a plate of 191 and a left edge of 104.5, rounded to
    // 105, so the plate starts on a whole unit.
    return {std::round((width() - plateWidth) / 2), timeLineBottom() + NoticeModel::kBackgroundTop,
            plateWidth, text.height() + NoticeModel::kBackgroundHeightOffset};
}

void QBIMConversationNoticeCellView::layoutParts() {
    QBIMConversationBaseCellView::layoutParts();
    const NoticeModel* model = noticeModel(*this);
    if (model == nullptr) {
        return;
    }
    const QRectF plate = backgroundFrame();
    const QSizeF text = model->textViewFrame().size();
    // The same text rectangle as in paintEvent(), widened to whole pixels. It covers the entire
    // notice, not just the words of the offer.
    m_reEditButton->setGeometry(
        QRectF(plate.center() - QPointF(text.width() / 2, text.height() / 2), text)
            .toAlignedRect());
}

void QBIMConversationNoticeCellView::clickReEdit() {
    const auto& message = messageModel();
    const NoticeModel* model = noticeModel(*this);
    // The offer is checked again because this method is public and can run without the button.
    if (!m_noticeEditBlock || !message || model == nullptr || !model->offersReEdit()) {
        return;
    }
    const QString content = message->content();
    // A recalled message with blank content leaves nothing to edit, so the block does not run.
    if (!QBString::isBlank(content)) {
        m_noticeEditBlock(content);
    }
}

void QBIMConversationNoticeCellView::paintEvent(QPaintEvent* event) {
    QBIMConversationBaseCellView::paintEvent(event);
    const NoticeModel* model = noticeModel(*this);
    if (model == nullptr || model->attributedString().isEmpty()) {
        return;
    }
    if (!m_document) {
        m_document = QBIMTextLayout::document(model->attributedString(), model->layoutWidth());
        m_documentFor = model;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = backgroundFrame();
    painter.setPen(Qt::NoPen);
    // This QColor constructor ignores the alpha bits of a QRgb, so 0xCCCCCC paints opaque although
    // its alpha byte is 0.
    painter.setBrush(QColor(kBackgroundColor));
    painter.drawRoundedRect(plate, kBackgroundRadius, kBackgroundRadius);
    const QSizeF text = model->textViewFrame().size();
    // The text is centred on the plate, which leaves half of kBackgroundWidthOffset, 5, free on
    // either side.
    QBIMTextLayout::paint(&painter, *m_document,
                          plate.center() - QPointF(text.width() / 2, text.height() / 2),
                          model->attributedString().color);
}
