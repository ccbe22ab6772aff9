#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include "foundation/QBFObjectKey.h"

// Avatars of people: one of eleven colours for each person, the signed object-store addresses
// of avatar pictures, and the letter avatar shown while no picture is there. Stateless; safe
// on any thread.
class QBAvatarHelper {
public:
    // Side of the letter avatar, in device-independent pixels.
    static constexpr int kLetterAvatarSize = 64;
    // Font pixel sizes of one character and of longer texts on the letter avatar.
    static constexpr int kSingleCharacterFontSize = 26;
    static constexpr int kTextFontSize = 20;
    // How long a signed avatar address stays valid.
    static constexpr qint64 kSignedUrlLifetimeSeconds = 600;
    static inline const QString kThumbnailSuffix = QBFObjectKey::kThumbnailSuffix;

    // The avatar colours as six hex digits, in their fixed order.
    static const QStringList& colors();
    // One of colors(), chosen uniformly.
    static QString randomColorHexString();

    // "<public base>/<key>_small?OSSAccessKeyId=...&Expires=...&Signature=...", valid for 600
    // seconds. Null for a null or empty key, and while the object store's address or signer
    // is not installed (no unsigned address is ever made).
    static QString avatarUrlWithChecksum(const QString& checksum);
    // The same for the full-size picture "<public base>/<key>?...".
    static QString largeAvatarUrlWithChecksum(const QString& checksum);

    // The first character of the name, white on the colour (a random avatar colour when the
    // text is null), 64 x 64. Null for a null or empty name.
    static QImage avatarForName(const QString& name, const QString& colorHex,
                                qreal devicePixelRatio = 1.0);
    // width x height device-independent pixels (times the ratio in real pixels), filled with
    // the colour, the text centred in white in the system font. Without a Qt Gui application
    // there are no fonts: the text is left out.
    static QImage createImageWithText(const QString& text, const QColor& color, int width,
                                      int height, qreal devicePixelRatio = 1.0);

private:
    static QString signedUrl(const QString& checksum, bool thumbnail);
};
