#pragma once

#include <QSizeF>

#include "model/im/QBIMMessageModel.h"

// An image message (type 2). The picture lives in the object store under url (its object key);
// checksum is the MD5 of the uploaded bytes. The stored content is a JSON text of the fields.
class QBIMImageModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMImageModel)

public:
    static inline const QString kNameKey = QStringLiteral("n");
    static inline const QString kSizeKey = QStringLiteral("s");
    static inline const QString kWidthKey = QStringLiteral("w");
    static inline const QString kHeightKey = QStringLiteral("h");
    static inline const QString kChecksumKey = QStringLiteral("hash");
    static inline const QString kUrlKey = QStringLiteral("url");
    // Keys of the stored content.
    static inline const QString kStoredNameKey = QStringLiteral("name");
    static inline const QString kStoredChecksumKey = QStringLiteral("checksum");
    static inline const QString kStoredSizeKey = QStringLiteral("size");
    static inline const QString kStoredWidthKey = QStringLiteral("width");
    static inline const QString kStoredHeightKey = QStringLiteral("height");
    static inline const QString kStoredUrlKey = QStringLiteral("url");
    // How long a signed image address stays valid.
    static constexpr qint64 kSignedUrlLifetimeSeconds = 600;
    // Larger sizes from a peer read as unknown (0). No picture has a side of a million pixels
    // (JPEG stops at 65,535); an image is encoded in memory and uploaded in one piece, so
    // nothing above a gibibyte is a chat picture.
    static constexpr quint64 kMaxSidePixels = quint64(1) << 20;
    static constexpr quint64 kMaxBytes = quint64(1) << 30;

    quint64 type() const override { return QBIMMessageType::Image; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;
    QString content() const override;
    void setContent(const QString& content) override;

    const QString& checksum() const { return m_checksum; }
    void setChecksum(const QString& checksum) { m_checksum = checksum; }
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(QSizeF imageSize) {
        m_imageSize = imageSize;
        touchLayout();
    }

    // Unsigned addresses of the full image and its thumbnail.
    QString path() const;
    QString thumbnailPath() const;
    // Signed GET addresses, made anew on every call and valid for ten minutes. Empty when url
    // is not an object key this client reads (a peer's "../x" or another prefix): nothing
    // signs a read of an arbitrary key in the bucket.
    QString imageOssUrl() const;
    QString thumbOssUrl() const;
    QString configUrlWithPath(const QString& address, bool thumbnail) const;

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    void readSizes(const QJsonValue& bytes, const QJsonValue& width, const QJsonValue& height);

    QString m_checksum;
    QString m_url;
    QString m_name;
    quint64 m_size = 0;
    // Unknown until read or set (an empty QSizeF would read -1 by -1).
    QSizeF m_imageSize{0, 0};
};
