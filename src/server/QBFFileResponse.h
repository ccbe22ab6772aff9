#pragma once

#include <QByteArray>
#include <QString>

// The result of an upload: eTag is the request's MD5 (the same whether the upload was made or
// skipped because the object already existed).
struct QBFUploadFileResponse {
    QString eTag;
};

// The result of a download: the bytes when no file was given, else empty.
struct QBFDownloadFileResponse {
    QByteArray downloadData;
};
