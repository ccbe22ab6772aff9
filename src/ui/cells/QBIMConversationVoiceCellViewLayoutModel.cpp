/*
 * Turns the length of a voice message into the size of its bubble, which the base class then uses
 * to work out the row's height.
 */
#include "ui/cells/QBIMConversationVoiceCellViewLayoutModel.h"

#include <algorithm>
#include <cmath>

#include "model/im/QBIMVoiceModel.h"

double QBIMConversationVoiceCellViewLayoutModel::secondsOfMessage(const QBIMMessageModel& message) {
    const auto* voice = dynamic_cast<const QBIMVoiceModel*>(&message);
    if (voice == nullptr) {
        return 0;
    }
    const double seconds = voice->seconds();
    // NaN and infinity count as 0 and a negative length is raised to 0, so the bubble starts from
    // its base width.
    return std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
}

std::shared_ptr<QBIMConversationVoiceCellViewLayoutModel>
QBIMConversationVoiceCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double preferedWidth) {
    auto model = std::make_shared<QBIMConversationVoiceCellViewLayoutModel>();
    // 10 seconds give 10 * 5 + 50 = 100; 60 seconds give 350, cut to 300 in a row that prefers
    // 300.
    const double width =
        std::min(preferedWidth, secondsOfMessage(message) * kWidthPerSecond + kBaseWidth);
    model->setVoiceViewFrame(QRectF(0, 0, std::max(0.0, width), kHeight));
    model->calculateHeightMessageModel(message, model->voiceViewFrame().size());
    return model;
}
