/*
 * Builds a page with a single dimmed picture held in the centre by a layout. The dimming is
 * painted into the pixmap once, when loadView runs, so the label needs no graphics effect.
 */
#include "ui/contacts/QBContactDetailBlankPageViewController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

QPixmap faded(const QPixmap& picture, double opacity) {
    QPixmap result(picture.size());
    // Set before the painter opens, so both pixmaps measure alike: at ratio 2, 192 pixels count as
    // 96 units on either side and the copy is covered exactly.
    result.setDevicePixelRatio(picture.devicePixelRatio());
    // A new QPixmap starts with undefined content, which would show through the half-transparent
    // drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(opacity);
    painter.drawPixmap(0, 0, picture);
    return result;
}

}  // namespace

QBContactDetailBlankPageViewController::QBContactDetailBlankPageViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QWidget* QBContactDetailBlankPageViewController::loadView() {
    auto* view = new QBBaseView();
    QBViewExtension::setBackgroundColor(view, QBThemeManager::sharedManager()
                                                  .currentTheme()
                                                  ->contactListStyle()
                                                  ->contactDetailBackgroundColor);
    m_pictureView = new QLabel(view);
    m_pictureView->setFixedSize(kPictureSize, kPictureSize);
    m_pictureView->setPixmap(
        faded(QBImageResource::pixmap(kPictureImage, QSize(kPictureSize, kPictureSize)),
              kPictureOpacity));
    // A picture only: nothing here for a screen reader or a click.
    m_pictureView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below share the spare height, which keeps the picture in the
    // vertical middle.
    layout->addStretch(1);
    layout->addWidget(m_pictureView, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}
