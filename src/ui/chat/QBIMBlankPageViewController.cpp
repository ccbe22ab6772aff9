/*
 * Builds an empty page with a faint logo and a line of hint text below it, and lets the hint be
 * replaced.
 */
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
    // This stretch and the equal one at the end share the spare height, which keeps the logo and
    // hint in the middle.
    layout->addStretch(1);
    auto* logo = new QLabel(view);
    logo->setPixmap(QBImageResource::pixmap(kLogoImage, QSize(kLogoSide, kLogoSide)));
    logo->setAlignment(Qt::AlignCenter);
    auto* faint = new QGraphicsOpacityEffect(logo);
    faint->setOpacity(kLogoOpacity);
    // The logo takes ownership of the effect, which fades the logo alone and leaves the hint at
    // full strength.
    logo->setGraphicsEffect(faint);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kHintGap);
    m_hintLabel = new QBLabel(view);
    m_hintLabel->setFontSize(kHintFontSize);
    m_hintLabel->setTextColor(QColor(0x99, 0x99, 0x99));
    m_hintLabel->setText(QBLocalized(kHintKey));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

void QBIMBlankPageViewController::setHint(const QString& hint) {
    // Called for its side effect: it loads the view if needed, so the label exists before it is
    // used.
    view();
    m_hintLabel->setText(hint);
}

QString QBIMBlankPageViewController::hint() const {
    // Unlike setHint, this does not load the view; before loading, the answer is an empty string.
    return m_hintLabel ? m_hintLabel->text() : QString();
}
