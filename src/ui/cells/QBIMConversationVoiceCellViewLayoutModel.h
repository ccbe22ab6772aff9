#pragma once

#include <QRectF>

#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

// The layout of a voice clip: a bubble 20 points high that grows 5 points a second from 50,
// never wider than the row allows.
class QBIMConversationVoiceCellViewLayoutModel
    : public QBIMConversationBaseAvatarCellViewLayoutModel {
public:
    static constexpr double kBaseWidth = 50;
    static constexpr double kWidthPerSecond = 5;
    static constexpr double kHeight = 20;

    static std::shared_ptr<QBIMConversationVoiceCellViewLayoutModel> layoutModelWithMessageModel(
        const QBIMMessageModel& message, double preferedWidth);
    // The clip's length of a voice message; 0 for other messages and unreadable lengths.
    static double secondsOfMessage(const QBIMMessageModel& message);

    const QRectF& voiceViewFrame() const { return m_voiceViewFrame; }
    void setVoiceViewFrame(const QRectF& frame) { m_voiceViewFrame = frame; }

private:
    QRectF m_voiceViewFrame;
};
