#include "ui/chat/IMMessageQuoteTextPreview.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedText.h"
#include "ui/chat/QBIMQuoteTextPreviewVC.h"
#include "ui/kit/QBApplicationPalette.h"

IMMessageQuoteTextPreview::IMMessageQuoteTextPreview(QObject* parent) : QBPopover(parent) {
    IMMessageQuoteTextPreview_commonInit();
}

IMMessageQuoteTextPreview::~IMMessageQuoteTextPreview() = default;

void IMMessageQuoteTextPreview::IMMessageQuoteTextPreview_commonInit() {
    window()->setObjectName(QStringLiteral("qb_quoteTextPreviewPopover"));
    // Light in every desktop theme, as the quoted bubble's own colours are.
    QPalette light = QBApplicationPalette::palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    window()->setPalette(light);
}

QSize IMMessageQuoteTextPreview::quoteWidthMessage(const QString& text, int height) {
    // Laid out as the text view lays it out (no margin, wrapped at words or, for a word longer
    // than a line, anywhere), so the view shows the text in as many lines as measured.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(QBIMQuoteTextPreviewVC::quoteFont());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(kMaxTextWidth);
    if (text.isEmpty()) {
        return {0, 0};
    }
    const double width = std::min<double>(document.idealWidth(), kMaxTextWidth);
    const double textHeight = document.documentLayout()->documentSize().height();
    return {static_cast<int>(std::ceil(width)),
            std::min(static_cast<int>(std::ceil(textHeight)), std::max(height, 0))};
}

QBIMQuoteTextPreviewVC* IMMessageQuoteTextPreview::quotePreviewVC() {
    if (!m_quotePreviewVC) {
        auto* content = new QBIMQuoteTextPreviewVC(this);
        m_quotePreviewVC = content;
        setContentWidget(content->view());
    }
    return m_quotePreviewVC;
}

void IMMessageQuoteTextPreview::setQuoteMessage(const QString& quoteMessage) {
    m_quoteMessage = quoteMessage;
    // The quoted text is a peer's: laid out (twice) only as far as a row would lay it out.
    const QString shown = QBBoundedText::prefix(quoteMessage);
    QBIMQuoteTextPreviewVC* content = quotePreviewVC();
    content->setQuoteMessage(shown);
    const int margins = 2 * QBIMQuoteTextPreviewVC::kMargin;
    const QSize size = quoteWidthMessage(shown, kMaxTextHeight) + QSize(margins, margins);
    setContentSize(size);
    content->setViewRect(QRect(content->view()->pos(), size));
}

IMMessageQuoteTextPreview* IMMessageQuoteTextPreview::showText(const QString& text,
                                                               const QPoint& anchorPoint,
                                                               QWidget* anchorWidget) {
    if (anchorWidget == nullptr || !anchorWidget->isVisible()) {
        return nullptr;
    }
    auto* popover = new IMMessageQuoteTextPreview(anchorWidget);
    // Made for this one click: gone once it is closed.
    connect(popover, &QBPopover::closed, popover, &QObject::deleteLater);
    popover->setQuoteMessage(text);
    popover->showRelativeToRect(QRect(anchorPoint, QSize(1, 1)), anchorWidget, Qt::TopEdge);
    return popover;
}
