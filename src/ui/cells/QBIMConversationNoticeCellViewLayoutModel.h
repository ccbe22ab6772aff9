#pragma once

#include <QFont>
#include <QRectF>

#include "ui/cells/QBIMAttributedText.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"

// The layout of a centred notice line without avatar or bubble: a recalled message, a shake or
// a received file, in white on the notice background, measured at the tip width.
class QBIMConversationNoticeCellViewLayoutModel : public QBIMConversationBaseCellViewLayoutModel {
public:
    // The notice background's margin and the gaps above and below it.
    static constexpr double kBackgroundHeightOffset = 10;
    static constexpr double kBackgroundTop = 5;
    static constexpr double kBackgroundBottom = 5;

    // One's own recalled text can be edited again for this long after its notice is laid out,
    // provided the message was sent no longer ago than that (a message still unsent keeps it).
    static constexpr double kReEditSeconds = 120;

    static std::shared_ptr<QBIMConversationNoticeCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);
    // The notice font: the system font at the bubble style's tip size when first asked.
    static QFont templateFont();
    // The notice's words for the message at that time (the offer to edit again included while
    // it holds).
    static QBIMAttributedText noticeText(const QBIMMessageModel& message, double nowSeconds,
                                         bool* offersReEdit);

    const QRectF& textViewFrame() const { return m_textViewFrame; }
    void setTextViewFrame(const QRectF& frame) { m_textViewFrame = frame; }
    const QBIMAttributedText& attributedString() const { return m_attributedString; }
    void setAttributedString(QBIMAttributedText text) { m_attributedString = std::move(text); }
    double layoutWidth() const { return m_layoutWidth; }
    void setLayoutWidth(double width) { m_layoutWidth = width; }
    // Whether the text ends with the offer to edit a recalled message again.
    bool offersReEdit() const { return m_offersReEdit; }
    void setOffersReEdit(bool offers) { m_offersReEdit = offers; }

private:
    QRectF m_textViewFrame;
    QBIMAttributedText m_attributedString;
    double m_layoutWidth = 0;
    bool m_offersReEdit = false;
};
