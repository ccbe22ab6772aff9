#include "ui/chat/QBIMBlankPageViewController.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"

QWidget* QBIMBlankPageViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("QBIMBlankPageViewController"));
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto* logo = new QLabel(view);
    logo->setPixmap(QBImageResource::pixmap(kLogoImage, QSize(kLogoSide, kLogoSide)));
    logo->setAlignment(Qt::AlignCenter);
    auto* faint = new QGraphicsOpacityEffect(logo);
    faint->setOpacity(kLogoOpacity);
    logo->setGraphicsEffect(faint);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kHintGap);
    auto* hint = new QBLabel(view);
    hint->setFontSize(kHintFontSize);
    hint->setTextColor(QColor(0x99, 0x99, 0x99));
    hint->setText(QBLocalized(kHintKey));
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}
