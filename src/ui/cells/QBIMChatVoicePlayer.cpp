/*
 * Turns both endings of a clip, finished or broken, into the same delegate call, skipped when the
 * weakly held delegate is gone.
 */
#include "ui/cells/QBIMChatVoicePlayer.h"

QBIMChatVoicePlayer& QBIMChatVoicePlayer::sharedInstance() {
    static QBIMChatVoicePlayer player;
    return player;
}

void QBIMChatVoicePlayer::finishPlay() {
    if (const auto delegate = m_delegate.lock()) {
        delegate->voicePlayerDidFinishPlay();
    }
}

void QBIMChatVoicePlayer::audioPlayerDidFinishPlaying(bool /*successfully*/) {
    finishPlay();
}

void QBIMChatVoicePlayer::audioPlayerDecodeErrorDidOccur(const QString& /*error*/) {
    finishPlay();
}
