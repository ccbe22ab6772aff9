#include "ui/chat/QBIMQuoteTextPreviewVC.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBThemeManager.h"

namespace {

const QString kAccessibleNameKey = QStringLiteral("PM_IMChat_MessageQuote");

}  // namespace

QBIMQuoteTextPreviewVC::QBIMQuoteTextPreviewVC(QObject* parent) : QBBaseViewController(parent) {}

QBIMQuoteTextPreviewVC::~QBIMQuoteTextPreviewVC() = default;

QFont QBIMQuoteTextPreviewVC::quoteFont() {
    return QBLabel::systemFont(
        QBThemeManager::sharedManager().currentTheme()->imBubbleStyle()->textSize);
}

QWidget* QBIMQuoteTextPreviewVC::loadView() {
    auto* view = new QBBaseView();
    view->setObjectName(QStringLiteral("qb_quoteTextPreview"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);

    auto* quoteLab = new QBTextView(view);
    quoteLab->setObjectName(QStringLiteral("qb_quoteTextPreviewText"));
    quoteLab->setFont(quoteFont());
    // The popover is light in every desktop theme: its text is always dark.
    QPalette palette = quoteLab->palette();
    palette.setColor(QPalette::Text, Qt::black);
    quoteLab->setPalette(palette);
    // A quote longer than the panel scrolls; a bar shows there is more.
    quoteLab->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    quoteLab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    quoteLab->setAccessibleName(QBLocalized(kAccessibleNameKey));
    quoteLab->setText(m_quoteMessage);
    layout->addWidget(quoteLab);
    m_quoteLab = quoteLab;
    return view;
}

QBTextView* QBIMQuoteTextPreviewVC::quoteLab() {
    view();
    return m_quoteLab;
}

void QBIMQuoteTextPreviewVC::setQuoteMessage(const QString& quoteMessage) {
    m_quoteMessage = quoteMessage;
    if (m_quoteLab) {
        m_quoteLab->setText(quoteMessage);
    }
}

void QBIMQuoteTextPreviewVC::setViewRect(const QRect& viewRect) {
    QWidget* panel = view();
    panel->setGeometry(viewRect);
    // The layout places the text at once, so a caller reads the final geometry.
    if (QLayout* layout = panel->layout()) {
        layout->activate();
    }
}
