#include "ui/chat/QBIMQuoteTextPreviewVC.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBThemeManager.h"

namespace {

const QString kAccessibleNameKey = QStringLiteral("PM_IMChat_MessageQuote");
// Room between the text and the scroll bar of a quote that scrolls.
constexpr int kScrollBarGap = 6;

// The quote's text view: a quote longer than the panel scrolls, a bar showing there is more,
// and the text keeps clear of the bar.
class QuoteTextView : public QBTextView {
public:
    explicit QuoteTextView(QWidget* parent) : QBTextView(parent) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            setViewportMargins(0, 0, maximum > 0 ? kScrollBarGap : 0, 0);
        });
    }
};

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

    auto* quoteLab = new QuoteTextView(view);
    quoteLab->setObjectName(QStringLiteral("qb_quoteTextPreviewText"));
    quoteLab->setFont(quoteFont());
    // The popover is light in every desktop theme: its text is always dark.
    QPalette palette = quoteLab->palette();
    palette.setColor(QPalette::Text, Qt::black);
    quoteLab->setPalette(palette);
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
