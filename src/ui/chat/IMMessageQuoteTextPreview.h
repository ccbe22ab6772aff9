#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/kit/QBPopover.h"

class QBIMQuoteTextPreviewVC;
class QWidget;

// The popover a click on a quote strip raises for a quoted text: the text in a light panel
// just large enough for it, at most kMaxTextWidth x kMaxTextHeight of text plus the margins
// (longer text scrolls). A press outside it, Escape, or its anchor going away closes it.
//
// The chat makes one per click with showText, which shows it above the point and deletes it
// once it closes:
//   IMMessageQuoteTextPreview::showText(text, strip->quoteMessageCenterPoint(), chatView);
class IMMessageQuoteTextPreview : public QBPopover {
    Q_OBJECT

public:
    static constexpr int kMaxTextWidth = 350;
    static constexpr int kMaxTextHeight = 300;

    explicit IMMessageQuoteTextPreview(QObject* parent = nullptr);
    ~IMMessageQuoteTextPreview() override;

    // Shows the text and sizes the popover to it.
    void setQuoteMessage(const QString& quoteMessage);
    const QString& quoteMessage() const { return m_quoteMessage; }

    // The size the text needs in the quote's font, wrapped within kMaxTextWidth and cut to the
    // height; 0 x 0 for an empty text.
    static QSize quoteWidthMessage(const QString& text, int height);

    // The content, made on first use.
    QBIMQuoteTextPreviewVC* quotePreviewVC();

    // A new popover with the text, shown above a 1 x 1 rectangle at the point (in the anchor's
    // coordinates), which deletes itself when it closes. Null, and nothing made, when the
    // anchor is not shown.
    static IMMessageQuoteTextPreview* showText(const QString& text, const QPoint& anchorPoint,
                                               QWidget* anchorWidget);

private:
    void IMMessageQuoteTextPreview_commonInit();

    QString m_quoteMessage;
    QPointer<QBIMQuoteTextPreviewVC> m_quotePreviewVC;
};
