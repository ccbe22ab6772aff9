#pragma once

#include <QImage>
#include <QString>

// Plain holders for messages shown before they exist as real messages (previews while an
// image or file is being prepared). No behaviour of their own.
struct QBIMFakeMessageModel {
    virtual ~QBIMFakeMessageModel() = default;
    QString messageId;
    QString conversationId;
    qint32 messageType = 0;
    qint32 conversationType = 0;
    bool isSender = false;
};

struct QBIMFakeImageMessageModel : QBIMFakeMessageModel {
    QImage image;
};

struct QBIMFakeFileMessageModel : QBIMFakeMessageModel {
    QString fileName;
    qint32 fileType = 0;
};

struct QBIMFakeVoiceMessageModel : QBIMFakeMessageModel {
    double seconds = 0;
};

struct QBIMFakeTextMessageModel : QBIMFakeMessageModel {
    QString content;
};
