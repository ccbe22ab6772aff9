#pragma once

#include <QCache>
#include <QHash>
#include <QString>

#include <memory>

class QBIMMessageModel;
class QBIMTextModel;
class QBIMConversationBaseCellViewLayoutModel;

// The one place message rows are measured: picks the layout model of the message's kind, builds
// it at a width and keeps it. A model is handed out again while the message's layout stamp and
// the width are the ones it was measured for, so selecting, hovering, scrolling and reloading
// rows never measure twice; anything that changes what a row shows gives the message a new
// stamp. Main thread only (the stand-in text message is shared, the measuring is pixmap-bound).
class QBIMLayoutManager {
public:
    static inline const QString kCacheName = QStringLiteral("IMLayoutManager.cache");
    // Conversations kept; each keeps the newest model of each of its messages.
    static constexpr int kCachedConversations = 200;
    // A conversation holding more models than this starts over (scrolling a whole long history
    // must not keep every row measured).
    static constexpr qsizetype kModelsPerConversation = 20000;
    // The stand-in texts of kinds without a row of their own.
    static inline const QString kVoiceTextKey = QStringLiteral("[音频]");
    static inline const QString kUnsupportedTextKey = QStringLiteral("[暂不支持的消息]");

    using Model = std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>;

    QBIMLayoutManager();
    ~QBIMLayoutManager();
    static QBIMLayoutManager& sharedManager();

    // The message's model at the width: the kept one when it was measured for this message as
    // it is now and this width and still holds, else a new one, kept from then on.
    Model cellViewLayoutModelForMessage(const QBIMMessageModel& message, double preferedWidth);
    // A new model of the message's kind, not kept.
    Model generateCellViewLayoutModelForMessage(const QBIMMessageModel& message,
                                                double preferedWidth);
    // Forgets every kept model (the chat's width changed).
    void shouldInvalidLayout();

    // Whether the message's row is a centred notice (a recalled message, a shake, a received
    // file), laid out at the tip width rather than the bubble width.
    static bool isNoticeRow(const QBIMMessageModel& message);
    // Whether the row is a recall command's, which takes no room.
    static bool isHiddenRow(const QBIMMessageModel& message);

    // Whether a model is kept for the message (a test's view of the cache).
    bool hasCachedModel(const QBIMMessageModel& message) const;

    // The shared stand-in text message.
    QBIMTextModel& fakeTextModel();

private:
    using Models = QHash<QString, Model>;

    QCache<qint64, Models> m_layoutModelsCache{kCachedConversations};
    std::shared_ptr<QBIMTextModel> m_fakeTextModel;
};
