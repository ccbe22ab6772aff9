/*
 * Shows one account address with a check mark at the right edge. The setters store each value and
 * pass it on to the child widget that shows it. Placing both children is left to resizeEvent, so
 * neither setter moves anything.
 */
#include "ui/shell/QBLoginHistoryCellView.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "ui/kit/QBLabel.h"

namespace {

// The check mark of the matching row.
QPixmap selectedImage(int size, qreal ratio) {
    // The pixmap is sized in device pixels but painted in logical ones: at ratio 2 a size of 10
    // gives 20 by 20 pixels. The ratio must be set before the painter starts.
    QPixmap image(QSize(size, size) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3E, 0x82, 0xDC), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {{1.5, size * 0.55}, {size * 0.4, size - 2.0}, {size - 1.0, 2.0}};
    painter.drawPolyline(points, 3);
    return image;
}

}  // namespace

QBLoginHistoryCellView::QBLoginHistoryCellView(QWidget* parent) : QBBaseTableCellView(parent) {
    m_selectedImageView = new QLabel(this);
    m_selectedImageView->setPixmap(selectedImage(kImageSize, devicePixelRatioF()));
    m_selectedImageView->hide();
    m_accountLabel = new QBLabel(this);
    m_accountLabel->setFontSize(kFontSize);
    m_accountLabel->setTextColor(Qt::black);
}

void QBLoginHistoryCellView::setAccount(const QString& account) {
    m_account = account;
    m_accountLabel->setText(account);
}

void QBLoginHistoryCellView::setIsSelected(bool isSelected) {
    m_isSelected = isSelected;
    m_selectedImageView->setVisible(isSelected);
}

void QBLoginHistoryCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    // Placed by hand: rows are rebound often.
    const int imageX = width() - kImageRightInset - kImageSize;
    m_selectedImageView->setGeometry(imageX, (height() - kImageSize) / 2, kImageSize, kImageSize);
    const int labelRight = imageX - kLabelToImage;
    // The label takes what the mark leaves: at width 200 the mark starts at 185, and the label
    // ends at 183 and is 173 wide. A very narrow row gives width 0, not a negative one.
    m_accountLabel->setGeometry(kLabelLeftInset, (height() - kLabelHeight) / 2,
                                std::max(0, labelRight - kLabelLeftInset), kLabelHeight);
}
