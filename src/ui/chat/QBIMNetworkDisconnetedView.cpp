/*
 * Lays out a warning image and a localized text as one centred group, and places them again on
 * each resize. Both labels must exist before layoutViews runs, as it reads the text's size hint.
 */
#include "ui/chat/QBIMNetworkDisconnetedView.h"

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"

QBIMNetworkDisconnetedView::QBIMNetworkDisconnetedView(QWidget* parent) : QBBaseView(parent) {
    QBIMNetworkDisconnetedView_commonInit();
}

void QBIMNetworkDisconnetedView::QBIMNetworkDisconnetedView_commonInit() {
    QBViewExtension::setBackgroundColor(this, QColor::fromRgb(kBackgroundColor));
    m_imageView = new QLabel(this);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setPixmap(QBImageResource::pixmap(kImageName, QSize(kImageSize, kImageSize)));
    m_textLabel = new QBLabel(this);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setTextColor(Qt::white);
    m_textLabel->setText(QBLocalized(kTextKey));
    setAccessibleName(m_textLabel->text());
    layoutViews();
}

void QBIMNetworkDisconnetedView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutViews();
}

void QBIMNetworkDisconnetedView::layoutViews() {
    const QSize textSize = m_textLabel->sizeHint();
    // The text keeps room for the mark beside it when the band is narrow.
    const int textWidth =
        qMin(textSize.width(), qMax(0, width() - 2 * (kImageSize + kImageToText)));
    // In a band 300 wide, a text 100 wide starts at 150 + 2 - 50 = 102 and the image at 102 - 2 -
    // 14 = 86. In a band 100 wide the text is cut to 100 - 32 = 68 and starts at 18, which leaves
    // the image at 2, still inside.
    const int textLeft = width() / 2 + kTextCentreOffset - textWidth / 2;
    m_textLabel->setGeometry(textLeft, (height() - textSize.height()) / 2, textWidth,
                             textSize.height());
    m_imageView->setGeometry(textLeft - kImageToText - kImageSize, (height() - kImageSize) / 2,
                             kImageSize, kImageSize);
}
