#pragma once

#include <QString>

#include <memory>
#include <optional>

class QBIMMessageModel;

// The measured layout of one message row at one table width: the row's height with and without
// its time line, the bubble's height and the quote strip's size. Built once by a typed subclass
// and kept while the message and the width stay the same; only finalHeight changes afterwards.
class QBIMConversationBaseCellViewLayoutModel {
public:
    // The time line: 10 points above a 15-point label.
    static constexpr double kTimeLineHeight = 25;
    static constexpr double kTimeLabelHeight = 15;

    virtual ~QBIMConversationBaseCellViewLayoutModel() = default;

    // The base measures nothing; each typed model answers with a new model of its kind.
    static std::shared_ptr<QBIMConversationBaseCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);

    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& messageId) { m_messageId = messageId; }
    // The row's height when it shows its time line, and when it does not.
    double height() const { return m_height; }
    void setHeight(double height) { m_height = height; }
    double withoutTimeHeight() const { return m_withoutTimeHeight; }
    void setWithoutTimeHeight(double height) { m_withoutTimeHeight = height; }
    double heightShowingTime(bool showsTime) const {
        return showsTime ? m_height : m_withoutTimeHeight;
    }
    // The height the table gave the row; height() until the table says.
    double finalHeight() const { return m_finalHeight.value_or(m_height); }
    void setFinalHeight(double height) { m_finalHeight = height; }
    double bubbleHeight() const { return m_bubbleHeight; }
    void setBubbleHeight(double height) { m_bubbleHeight = height; }
    double quoteWidth() const { return m_quoteWidth; }
    void setQuoteWidth(double width) { m_quoteWidth = width; }
    double quoteHeight() const { return m_quoteHeight; }
    void setQuoteHeight(double height) { m_quoteHeight = height; }

    // What the model was measured for: the message's layout stamp and the width asked.
    quint64 messageStamp() const { return m_messageStamp; }
    double preferedWidth() const { return m_preferedWidth; }
    void setMeasuredFor(quint64 messageStamp, double preferedWidth) {
        m_messageStamp = messageStamp;
        m_preferedWidth = preferedWidth;
    }

    // Seconds since 1970 after which the model no longer shows the message as it should (an
    // offer that runs out) and is measured again; 0 for a model that holds for good.
    double validUntil() const { return m_validUntil; }
    void setValidUntil(double seconds) { m_validUntil = seconds; }
    bool isValidAt(double nowSeconds) const {
        return m_validUntil <= 0 || nowSeconds < m_validUntil;
    }

private:
    QString m_messageId;
    double m_height = 0;
    double m_withoutTimeHeight = 0;
    std::optional<double> m_finalHeight;
    double m_bubbleHeight = 0;
    double m_quoteWidth = 0;
    double m_quoteHeight = 0;
    quint64 m_messageStamp = 0;
    double m_preferedWidth = -1;
    double m_validUntil = 0;
};
