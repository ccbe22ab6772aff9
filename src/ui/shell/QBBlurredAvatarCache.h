#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

// The blurred avatar backdrops of the contact cards. Each backdrop is made once per key (a
// person and the avatar it was made from) and size on the global pool and kept in memory, so a
// card shown again for the same person shows it at once and no paint ever blurs. Asking again
// while one is being made waits for that one. Main thread only; the making runs elsewhere.
class QBBlurredAvatarCache {
public:
    // Makes a backdrop of that size from a picture; runs on a pool thread.
    using Maker = std::function<QImage(const QImage& source, const QSize& size)>;
    using Completion = std::function<void(const QImage& backdrop)>;

    // Backdrops are small (a card's band); this many bytes of them stay in memory.
    static constexpr int kMaxBytes = 16 * 1024 * 1024;
    // A dark veil lies over every backdrop: at least this thick, and thick enough that the
    // backdrop's mean luminance stays under the limit, so white text reads on a light avatar.
    static constexpr double kMinVeilOpacity = 0.2;
    static constexpr double kMaxLuminance = 0.45;

    // The cache of the process.
    static QBBlurredAvatarCache& shared();

    // Empty maker: makeBackdrop.
    explicit QBBlurredAvatarCache(Maker maker = {});
    ~QBBlurredAvatarCache();
    QBBlurredAvatarCache(const QBBlurredAvatarCache&) = delete;
    QBBlurredAvatarCache& operator=(const QBBlurredAvatarCache&) = delete;

    // The backdrop made for the key at that size; null when there is none yet.
    QImage cachedBackdrop(const QString& key, const QSize& size) const;
    // The backdrop of the key at that size: made from source on the pool unless it is cached.
    // The completion runs on the main thread, after this returns, with a null image for a null
    // source or an empty size.
    void backdrop(const QString& key, const QImage& source, const QSize& size,
                  Completion completion);

    // The picture scaled to cover the size with room for the blur to settle, blurred, the
    // size cut from its centre and darkened by the veil. Any thread.
    static QImage makeBackdrop(const QImage& source, const QSize& size);
    // The colour under the veil a backdrop of that mean colour gets. Any thread.
    static QColor veiled(const QColor& colour);

private:
    static QString entryKey(const QString& key, const QSize& size);
    void finished(const QString& entry, const QImage& backdrop);

    Maker m_maker;
    QCache<QString, QImage> m_images;
    QHash<QString, QList<Completion>> m_waiting;
    // Work on the pool answers only while the cache is alive.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
