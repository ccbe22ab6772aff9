/*
 * Hands out blurred, darkened avatar backdrops from a memory cache and has missing ones made on
 * the global pool. A request enters through backdrop(), which answers from m_images, joins a job
 * already listed in m_waiting, or starts a new one; the result comes back through finished() on
 * the main thread. Both containers are used only there, so they need no lock, while makeBackdrop()
 * and veiled() work on their arguments alone.
 */
#include "ui/shell/QBBlurredAvatarCache.h"

#include <QPainter>

#include <algorithm>

#include "foundation/QBBackground.h"
#include "foundation/QBImage.h"
#include "foundation/QBMainThread.h"

QBBlurredAvatarCache& QBBlurredAvatarCache::shared() {
    static QBBlurredAvatarCache cache;
    return cache;
}

QBBlurredAvatarCache::QBBlurredAvatarCache(Maker maker)
    : m_maker(maker ? std::move(maker) : Maker(&QBBlurredAvatarCache::makeBackdrop)) {
    // The limit counts bytes because finished() gives an image's byte size as its cost.
    m_images.setMaxCost(kMaxBytes);
}

QBBlurredAvatarCache::~QBBlurredAvatarCache() = default;

// The newline closes the size, so 160 by 250 puts "160x250" and a line break before the key. The
// key is appended, not passed to arg(), so a percent sign in it stays as it is.
QString QBBlurredAvatarCache::entryKey(const QString& key, const QSize& size) {
    return QStringLiteral("%1x%2\n").arg(size.width()).arg(size.height()) + key;
}

QImage QBBlurredAvatarCache::cachedBackdrop(const QString& key, const QSize& size) const {
    const QImage* found = m_images.object(entryKey(key, size));
    return found != nullptr ? *found : QImage();
}

void QBBlurredAvatarCache::backdrop(const QString& key, const QImage& source, const QSize& size,
                                    Completion completion) {
    QBMainThread::assertMainThread("QBBlurredAvatarCache::backdrop");
    if (source.isNull() || size.isEmpty()) {
        QBMainThread::runOnMain([completion = std::move(completion)] {
            if (completion) {
                completion(QImage());
            }
        });
        return;
    }
    const QString entry = entryKey(key, size);
    // QCache may delete this object on a later insert, so the closure takes a copy of the image,
    // not the pointer.
    if (const QImage* found = m_images.object(entry)) {
        QBMainThread::runOnMain([completion = std::move(completion), image = *found] {
            if (completion) {
                completion(image);
            }
        });
        return;
    }
    // The source of a joining request goes unused: the first request's picture serves both, so a
    // key must stand for one picture.
    auto waiting = m_waiting.find(entry);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(completion));
        return;
    }
    m_waiting.insert(entry, {std::move(completion)});
    // The job works on its own copy of the maker; the cache is touched only back on the main
    // thread, once the weak pointer shows that it still lives.
    QBBackground::startOnPool(
        [maker = m_maker, alive = std::weak_ptr<int>(m_alive), this, entry, source, size] {
            QImage made = maker(source, size);
            QBMainThread::runOnMain([alive, this, entry, made = std::move(made)] {
                if (!alive.expired()) {
                    finished(entry, made);
                }
            });
        });
}

void QBBlurredAvatarCache::finished(const QString& entry, const QImage& backdrop) {
    // A null result is handed out but not stored, so the next request tries again.
    if (!backdrop.isNull()) {
        m_images.insert(entry, new QImage(backdrop),
                        static_cast<qsizetype>(std::max<qsizetype>(1, backdrop.sizeInBytes())));
    }
    // Taken out before the calls, so a completion that asks for the same entry again does not
    // change the list being walked.
    const QList<Completion> completions = m_waiting.take(entry);
    for (const Completion& completion : completions) {
        if (completion) {
            completion(backdrop);
        }
    }
}

namespace {

// A black veil of opacity a leaves 1 - a of the luminance, so 1 - 0.45 / luminance brings it down
// to 0.45. White needs 0.55; a luminance of 0.5 would need 0.1 and is raised to 0.2.
double veilOpacity(const QColor& mean) {
    const double luminance = 0.2126 * mean.redF() + 0.7152 * mean.greenF() + 0.0722 * mean.blueF();
    if (luminance <= 0) {
        return QBBlurredAvatarCache::kMinVeilOpacity;
    }
    return std::clamp(1.0 - QBBlurredAvatarCache::kMaxLuminance / luminance,
                      QBBlurredAvatarCache::kMinVeilOpacity, 1.0);
}

}  // namespace

QImage QBBlurredAvatarCache::makeBackdrop(const QImage& source, const QSize& size) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0 || size.isEmpty()) {
        return {};
    }
    // Blurred at half the size and enlarged afterwards: the blur reaches as far on the card as
    // it would on the avatar at its own size, for a quarter of the work.
    const QSize work((size.width() + 1) / 2, (size.height() + 1) / 2);
    const int margin = QBImage::gaussianBlurMargin();
    const QSize cover = work + QSize(2 * margin, 2 * margin);
    // The picture covers the cut with a margin to spare, so no transparent edge bleeds into it;
    // transparent parts of the picture (a round letter avatar) lie on its own average colour.
    const QImage scaled =
        source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(cover, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage opaque(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    QColor average =
        scaled.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    average.setAlpha(255);
    opaque.fill(average);
    {
        // The block ends the painter before the blur reads the image.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, scaled);
    }
    const QImage blurred = QBImage::gaussianBlurImage(opaque);
    const QRectF cut((blurred.width() - work.width()) / 2.0,
                     (blurred.height() - work.height()) / 2.0, work.width(), work.height());
    QImage backdrop = QBImage::imageResize(blurred, cut)
                          .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    backdrop = backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Measured before the veil is drawn, since the veil's opacity depends on the bare mean.
    const QColor mean =
        backdrop.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    QColor veil(Qt::black);
    veil.setAlphaF(static_cast<float>(veilOpacity(mean)));
    QPainter painter(&backdrop);
    painter.fillRect(backdrop.rect(), veil);
    painter.end();
    return backdrop;
}

QColor QBBlurredAvatarCache::veiled(const QColor& colour) {
    const double keep = 1.0 - veilOpacity(colour);
    return QColor::fromRgbF(static_cast<float>(colour.redF() * keep),
                            static_cast<float>(colour.greenF() * keep),
                            static_cast<float>(colour.blueF() * keep));
}
