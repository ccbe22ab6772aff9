#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

#include "ui/kit/QBBaseViewController.h"

class QBTextView;

// The content of the quoted-text popover: the quoted text, read-only and selectable, 10 points
// inside a light panel, wrapped to the panel's width and scrolled when it is longer than the
// panel. The text is plain whatever it holds. Main thread only.
class QBIMQuoteTextPreviewVC : public QBBaseViewController {
    Q_OBJECT

public:
    // Room between the panel's edges and the text.
    static constexpr int kMargin = 10;

    explicit QBIMQuoteTextPreviewVC(QObject* parent = nullptr);
    ~QBIMQuoteTextPreviewVC() override;

    // The text shown (also when the view is already made).
    void setQuoteMessage(const QString& quoteMessage);
    const QString& quoteMessage() const { return m_quoteMessage; }

    // Places the view at the rectangle (in its parent) and the text view kMargin inside it.
    void setViewRect(const QRect& viewRect);

    // The text view, made with the view.
    QBTextView* quoteLab();

    // The font of the quoted text: the system font at the bubbles' text size of the theme.
    static QFont quoteFont();

protected:
    QWidget* loadView() override;

private:
    QString m_quoteMessage;
    QPointer<QBTextView> m_quoteLab;
};
