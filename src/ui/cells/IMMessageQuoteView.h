#pragma once

#include <QPointer>
#include <QString>

#include "ui/kit/QBBaseView.h"

class QBHighlightButton;
class QBLabel;

// Told what happens on a quote strip; both calls are optional (the default does nothing).
class IMMessageQuoteViewDelegate {
public:
    virtual ~IMMessageQuoteViewDelegate() = default;
    // Whether the delegate answers each call: a strip whose delegate answers neither is inert.
    virtual bool respondsToQuoteViewClose() const { return false; }
    virtual bool respondsToQuoteViewPreview() const { return false; }
    virtual void imMessageQuoteViewClose() {}
    virtual void imMessageQuoteViewPreview() {}
};

// A one-line strip showing the text of a quoted message, above the chat input (with a close
// button) and under a bubble that quotes (clicked once, it asks for a preview). Its owner hands
// it the finished text; the strip never looks at messages.
class IMMessageQuoteView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr double kMaximumTextWidth = 350;
    static constexpr double kHeight = 18;
    static constexpr int kLabelLeft = 5;
    static constexpr double kLabelCornerRadius = 9;
    static constexpr int kCloseButtonSide = 13;
    static inline const QString kCloseImage = QStringLiteral("ContactDelete");
    static inline const QString kCloseKey = QStringLiteral("WindowButtonClose");

    explicit IMMessageQuoteView(QWidget* parent = nullptr);

    // The width of the label for a text: measured on one line in the conversation list's time
    // font within 350 x 18 points, rounded up, at most 350. The cells' layout reads it too.
    static double quoteTextWidth(const QString& text);

    const QString& quoteMessage() const { return m_quoteMessage; }
    // Shows the text (plain), sizes the label to it and shows or hides the close button as
    // showCloseButton says at this moment.
    void setQuoteMessage(const QString& text);
    // The label width for the current text.
    double quoteViewWidth() const { return quoteTextWidth(m_quoteMessage); }

    // Only stored: takes effect at the next setQuoteMessage.
    bool showCloseButton() const { return m_showCloseButton; }
    void setShowCloseButton(bool show) { m_showCloseButton = show; }

    IMMessageQuoteViewDelegate* delegate() const { return m_delegate; }
    // Not owned; the owner outlives the strip or clears it.
    void setDelegate(IMMessageQuoteViewDelegate* delegate) { m_delegate = delegate; }

    QBLabel* quoteLab() const { return m_quoteLab; }
    QBHighlightButton* closeBtn() const { return m_closeBtn; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The label's rounded background, behind the transparent label.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void IMMessageQuoteView_commonInit();
    void closeAction();
    void layoutParts();

    QString m_quoteMessage;
    IMMessageQuoteViewDelegate* m_delegate = nullptr;
    bool m_showCloseButton = false;
    QBLabel* m_quoteLab = nullptr;
    QBHighlightButton* m_closeBtn = nullptr;
};
