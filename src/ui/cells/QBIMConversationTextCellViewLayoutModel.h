#pragma once

#include <QFont>
#include <QRectF>

#include "ui/cells/QBIMAttributedText.h"
#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

// The layout of a text bubble (and of the stand-in texts of kinds without a row of their own):
// the text with its emoji images, coloured for its direction, with its links marked, measured
// at the bubble's width less the container's margin. Of a text longer than a row may lay out
// (QBIMUtility::rowTextLimits), only its start is laid out, ending in an ellipsis.
class QBIMConversationTextCellViewLayoutModel
    : public QBIMConversationBaseAvatarCellViewLayoutModel {
public:
    static constexpr double kLineSpacing = 5;

    static std::shared_ptr<QBIMConversationTextCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);
    // A copy with every web and mail address marked as a link (http, https and mailto only).
    // Of a text shown only in part (wholeText set), an address that runs up to the cut is none.
    static QBIMAttributedText linkRecognize(const QBIMAttributedText& text);
    // The bubble text's font: the system font at the bubble style's text size when first asked.
    static QFont templateFont();

    // Origin 0, 0 and the text's size rounded up.
    const QRectF& textViewFrame() const { return m_textViewFrame; }
    void setTextViewFrame(const QRectF& frame) { m_textViewFrame = frame; }
    // The text as the bubble shows it.
    const QBIMAttributedText& attributedString() const { return m_attributedString; }
    void setAttributedString(QBIMAttributedText text) { m_attributedString = std::move(text); }
    // The container width the text was laid out in; painting lays it out at the same width.
    double layoutWidth() const { return m_layoutWidth; }
    void setLayoutWidth(double width) { m_layoutWidth = width; }

private:
    QRectF m_textViewFrame;
    QBIMAttributedText m_attributedString;
    double m_layoutWidth = 0;
};
