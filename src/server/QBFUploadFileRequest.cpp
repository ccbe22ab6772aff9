/*
 * Works out the size, MD5 and object key of an upload on first read and keeps them until the
 * content is replaced. objectKey() pulls in md5() and fileSize(), and in both of those in-memory
 * bytes win over the path.
 */
#include "server/QBFUploadFileRequest.h"

#include <QFileInfo>

#include "foundation/QBFObjectKey.h"

void QBFUploadFileRequest::setData(const QByteArray& data) {
    m_data = data;
    reset();
}

void QBFUploadFileRequest::setUrl(const QString& url) {
    m_url = url;
    reset();
}

void QBFUploadFileRequest::reset() {
    m_fileSize.reset();
    m_md5.clear();
    m_objectKey.clear();
}

QString QBFUploadFileRequest::prefixWithFileSize(quint64 size, bool avatar, bool image) {
    return QBFObjectKey::prefixWithFileSize(size, avatar, image);
}

quint64 QBFUploadFileRequest::fileSize() {
    if (m_fileSize) {
        return *m_fileSize;
    }
    if (!m_data.isEmpty()) {
        m_fileSize = static_cast<quint64>(m_data.size());
        return *m_fileSize;
    }
    if (m_url.isEmpty()) {
        return 0;
    }
    const QFileInfo info(m_url);
    if (!info.exists() || !info.isFile()) {
        // Nothing is stored here, so a file that appears later is measured on the next call.
        return 0;
    }
    m_fileSize = static_cast<quint64>(info.size());
    return *m_fileSize;
}

QString QBFUploadFileRequest::md5() {
    if (!m_md5.isEmpty()) {
        return m_md5;
    }
    if (!m_data.isEmpty()) {
        m_md5 = QBOSSClient::md5HexOfData(m_data);
    } else if (!m_url.isEmpty() && QFileInfo(m_url).isFile()) {
        m_md5 = QBOSSClient::md5HexOfFile(m_url);
    }
    return m_md5;
}

QString QBFUploadFileRequest::objectKey() {
    if (m_objectKey.isEmpty()) {
        const QString digest = md5();
        // Without a digest the key stays empty and a later call tries again.
        if (!digest.isEmpty()) {
            m_objectKey = QBFObjectKey::keyWithPrefix(
                QBFObjectKey::prefixWithFileSize(fileSize(), m_isAvatar, m_isImage), digest);
        }
    }
    return m_objectKey;
}

QString QBFUploadFileRequest::name() {
    // Tests for null, not empty, so an empty but non-null name set by the caller is kept.
    if (m_name.isNull() && !m_url.isEmpty()) {
        m_name = QFileInfo(m_url).fileName();
    }
    return m_name;
}
