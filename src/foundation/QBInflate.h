#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Inflates zlib-format (RFC 1950) streams into one buffer that grows in fixed steps. The size
// of the result is bounded, so a small hostile body cannot exhaust memory, and a corrupt,
// truncated or over-long stream is an error, never a partial result. Stateless; any thread.
class QBInflate {
public:
    // The output buffer grows by this much whenever zlib fills it.
    static constexpr qsizetype kStepBytes = 64 * 1024;
    // Far above any real directory reply (100k employees inflate to a few tens of MB).
    static constexpr qsizetype kDefaultMaxBytes = qsizetype(1) << 30;

    enum class Error {
        None,
        Corrupt,       // not a zlib stream, bad data or a bad checksum
        Truncated,     // the input ended before the end of the stream
        TrailingData,  // bytes after the end of the stream
        TooLarge,      // the inflated size would pass the bound
        OutOfMemory,
    };

    struct Result {
        Error error = Error::None;
        QByteArray data;  // empty unless error is None
        bool ok() const { return error == Error::None; }
    };

    // The whole stream inflated, or an error and no data.
    static Result inflate(QByteArrayView compressed, qsizetype maxBytes = kDefaultMaxBytes);

    // Whether the data starts with a valid zlib header (deflate method, header checksum).
    static bool hasZlibHeader(QByteArrayView data);

    // A short English description of an error, for logs.
    static QString describe(Error error);
};
