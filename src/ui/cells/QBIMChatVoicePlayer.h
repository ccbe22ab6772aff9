#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Told when a clip stops playing, finished or broken.
class QBIMChatVoicePlayerDelegate {
public:
    virtual ~QBIMChatVoicePlayerDelegate() = default;
    virtual void voicePlayerDidFinishPlay() = 0;
};

// The player voice rows would use. Playing is not built: a clip handed to it plays nothing and
// nothing needs stopping; what a player reports at the end of a clip reaches the delegate.
class QBIMChatVoicePlayer {
public:
    // The application's player; tests make their own.
    static QBIMChatVoicePlayer& sharedInstance();

    QBIMChatVoicePlayer() = default;

    // The proximity sensor's change: nothing to switch without playing.
    void sensorStateChange() {}
    // Plays nothing.
    void playSongWithData(const QByteArray& /*data*/) {}
    // A clip ended: the delegate is told either way.
    void audioPlayerDidFinishPlaying(bool successfully);
    void audioPlayerDecodeErrorDidOccur(const QString& error);
    // Stops the clip playing; none ever is, so there is nothing to stop.
    void stopSound() {}
    bool isPlaying() const { return false; }

    std::shared_ptr<QBIMChatVoicePlayerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QBIMChatVoicePlayerDelegate>& delegate) {
        m_delegate = delegate;
    }

private:
    void finishPlay();

    std::weak_ptr<QBIMChatVoicePlayerDelegate> m_delegate;
};
