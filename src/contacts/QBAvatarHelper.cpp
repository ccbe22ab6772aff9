/*
 * Makes signed, expiring object-store addresses for avatar pictures and draws the letter avatars.
 * Both public address calls end in signedUrl and differ only in the thumbnail flag; avatarForName
 * picks a colour and the first character, then leaves the drawing to createImageWithText. Failure
 * shows as a null string or null image, with no error reported. The one piece of changing state
 * kept here is an atomic flag that limits the missing-fonts warning to one log line.
 */
#include "contacts/QBAvatarHelper.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>

#include "foundation/QBClock.h"
#include "foundation/QBColor.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"

namespace {

// The first character of a text, keeping a surrogate pair whole so no half character is drawn.
bool isOneCharacter(const QString& text) {
    // Two code units count as one character only when they belong together: an emoji stored as a
    // surrogate pair passes, "ab" does not.
    return text.size() == 1 || (text.size() == 2 && QBString::firstCharacter(text) == text);
}

QString percentEncoded(const QString& text, const QByteArray& keep = {}) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

std::atomic<bool> g_warnedNoFonts{false};

}  // namespace

const QStringList& QBAvatarHelper::colors() {
    // A function-local static is made once, safely, whichever thread asks first.
    static const QStringList table = {
        QStringLiteral("5e97f6"), QStringLiteral("5ec9f6"), QStringLiteral("3bc2b5"),
        QStringLiteral("7dda70"), QStringLiteral("5c6bc0"), QStringLiteral("f65e8d"),
        QStringLiteral("bd84cd"), QStringLiteral("ff943e"), QStringLiteral("ffd254"),
        QStringLiteral("ff5d5d"), QStringLiteral("ff8e6b"),
    };
    return table;
}

QString QBAvatarHelper::randomColorHexString() {
    const QStringList& table = colors();
    const quint32 value = QRandomGenerator::global()->generate();
    // The remainder stays below the table size, so at() is in range: with 11 colours, a value of
    // 25 gives index 3.
    return table.at(static_cast<qsizetype>(value % static_cast<quint32>(table.size())));
}

QString QBAvatarHelper::signedUrl(const QString& checksum, bool thumbnail) {
    if (checksum.isEmpty()) {
        return {};
    }
    const QString base = QBIMModelEnvironment::objectStorePublicBaseUrl();
    if (base.isEmpty() || !QBIMModelEnvironment::hasUrlSigner()) {
        return {};
    }
    // An absolute time in seconds: an address made at second 1000 expires at 1600. The same number
    // is signed here and written into the query below, and the two must stay equal.
    const qint64 expires = QBClock::now().toSecsSinceEpoch() + kSignedUrlLifetimeSeconds;
    const QString signature = QBIMModelEnvironment::signature(checksum, thumbnail, expires);
    if (signature.isEmpty()) {
        return {};
    }
    // Keys are "prefix/md5"; anything else in a key is encoded rather than allowed to change
    // the address's path or query.
    QString url = base + u'/' + percentEncoded(checksum, "/");
    if (thumbnail) {
        url += kThumbnailSuffix;
    }
    // Unlike the object key above, whose slashes are kept, the access key id is encoded with no
    // extra characters spared, so it cannot break up the query.
    return url + QStringLiteral("?OSSAccessKeyId=") +
           percentEncoded(QBIMModelEnvironment::accessKeyId()) + QStringLiteral("&Expires=") +
           QString::number(expires) + QStringLiteral("&Signature=") +
           QBString::qb_urlEncoded(signature);
}

QString QBAvatarHelper::avatarUrlWithChecksum(const QString& checksum) {
    return signedUrl(checksum, true);
}

QString QBAvatarHelper::largeAvatarUrlWithChecksum(const QString& checksum) {
    return signedUrl(checksum, false);
}

QImage QBAvatarHelper::avatarForName(const QString& name, const QString& colorHex,
                                     qreal devicePixelRatio) {
    if (name.isEmpty()) {
        return {};
    }
    // Only a null text asks for a random colour; an empty one that is not null goes on to
    // colorWithHexString. A caller that wants a stable colour for a person has to pass it.
    const QString hex = colorHex.isNull() ? randomColorHexString() : colorHex;
    return createImageWithText(QBString::firstCharacter(name), QBColor::colorWithHexString(hex),
                               kLetterAvatarSize, kLetterAvatarSize, devicePixelRatio);
}

QImage QBAvatarHelper::createImageWithText(const QString& text, const QColor& color, int width,
                                           int height, qreal devicePixelRatio) {
    // The ratio test is negated so that NaN is refused too; devicePixelRatio <= 0 would let it
    // through.
    if (width <= 0 || height <= 0 || !(devicePixelRatio > 0)) {
        return {};
    }
    const QSize pixels(qRound(width * devicePixelRatio), qRound(height * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Null when a side rounds to 0 (1 at a ratio of 0.25) or when the buffer cannot be allocated.
    if (image.isNull()) {
        return {};
    }
    // Has to come before the painter and the metrics are made. With the ratio set, drawing uses
    // width x height units although the buffer may be larger: 64 at 1.5 is 96 real pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(color);
    if (text.isEmpty()) {
        return image;
    }
    if (!qGuiApp) {
        // exchange returns the earlier value, so only the first of several threads drawing at once
        // logs.
        if (!g_warnedNoFonts.exchange(true)) {
            QB_LOG_WARN("app", "letter avatars are drawn without text: no Qt Gui application");
        }
        return image;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(isOneCharacter(text) ? kSingleCharacterFontSize : kTextFontSize);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetricsF metrics(font, &image);
    const qreal textWidth = metrics.horizontalAdvance(text);
    const qreal textHeight = metrics.height();
    // drawText takes the left end of the baseline, not a top corner, hence the added ascent. Text
    // 30 high with an ascent of 24 in a 64-high image starts at 17 and has its baseline at 41.
    const QPointF baseline((width - textWidth) / 2, (height - textHeight) / 2 + metrics.ascent());
    painter.drawText(baseline, text);
    painter.end();
    return image;
}
