#include "foundation/QBInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <new>

namespace {

// A first guess at the inflated size saves most regrowth of the buffer; JSON compresses
// about this well.
constexpr qsizetype kExpectedRatio = 4;

// Ends the zlib stream on every way out.
class StreamGuard {
public:
    explicit StreamGuard(z_stream& stream) : m_stream(stream) {}
    ~StreamGuard() { inflateEnd(&m_stream); }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

private:
    z_stream& m_stream;
};

QBInflate::Error inflateInto(z_stream& stream, QByteArrayView compressed, qsizetype maxBytes,
                             QByteArray& out) {
    // One byte of room past the bound tells "exactly maxBytes" from "more than maxBytes".
    const qsizetype limit = maxBytes + 1;
    const auto* nextInput = reinterpret_cast<const Bytef*>(compressed.data());
    qsizetype inputLeft = compressed.size();
    stream.avail_out = 0;

    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            // avail_in is 32 bits wide; bigger inputs go in slices.
            const qsizetype slice = std::min<qsizetype>(inputLeft, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(nextInput);
            stream.avail_in = static_cast<uInt>(slice);
            nextInput += slice;
            inputLeft -= slice;
        }
        if (stream.avail_out == 0) {
            const qsizetype used = out.size();
            if (used >= limit) {
                return QBInflate::Error::TooLarge;
            }
            const qsizetype step = std::min(QBInflate::kStepBytes, limit - used);
            out.resize(used + step);
            stream.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
            stream.avail_out = static_cast<uInt>(step);
        }
        switch (::inflate(&stream, Z_NO_FLUSH)) {
            case Z_STREAM_END:
                out.truncate(out.size() - stream.avail_out);
                if (stream.avail_in > 0 || inputLeft > 0) {
                    return QBInflate::Error::TrailingData;
                }
                if (out.size() > maxBytes) {
                    return QBInflate::Error::TooLarge;
                }
                return QBInflate::Error::None;
            case Z_OK:
                break;
            case Z_BUF_ERROR:
                // No progress: either the output is full (grown on the next turn) or the
                // input is used up before the stream's end.
                if (stream.avail_out > 0 && stream.avail_in == 0 && inputLeft == 0) {
                    return QBInflate::Error::Truncated;
                }
                break;
            case Z_MEM_ERROR:
                return QBInflate::Error::OutOfMemory;
            default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
                return QBInflate::Error::Corrupt;
        }
    }
}

}  // namespace

QBInflate::Result QBInflate::inflate(QByteArrayView compressed, qsizetype maxBytes) {
    Result result;
    // Keeps the bound's arithmetic (one byte of room past it) clear of overflow.
    maxBytes = std::clamp<qsizetype>(maxBytes, 0, std::numeric_limits<qsizetype>::max() / 2);
    if (compressed.isEmpty()) {
        result.error = Error::Truncated;
        return result;
    }
    z_stream stream{};
    const int initStatus = inflateInit(&stream);
    if (initStatus != Z_OK) {
        result.error = initStatus == Z_MEM_ERROR ? Error::OutOfMemory : Error::Corrupt;
        return result;
    }
    StreamGuard guard(stream);
    QByteArray out;
    try {
        const qsizetype guess = compressed.size() > maxBytes / kExpectedRatio
                                    ? maxBytes
                                    : compressed.size() * kExpectedRatio;
        out.reserve(std::min(std::max(kStepBytes, guess), maxBytes + 1));
        result.error = inflateInto(stream, compressed, maxBytes, out);
        // The buffer grew ahead of the data; give the slack back before the caller parses.
        if (result.ok() && out.capacity() - out.size() > kStepBytes) {
            out.squeeze();
        }
    } catch (const std::bad_alloc&) {
        result.error = Error::OutOfMemory;
    }
    if (result.ok()) {
        result.data = std::move(out);
    }
    return result;
}

bool QBInflate::hasZlibHeader(QByteArrayView data) {
    if (data.size() < 2) {
        return false;
    }
    const auto cmf = static_cast<unsigned char>(data[0]);
    const auto flg = static_cast<unsigned char>(data[1]);
    constexpr unsigned kDeflate = 8;
    constexpr unsigned kMaxWindowBits = 7;  // 32 KiB window
    return (cmf & 0x0f) == kDeflate && (cmf >> 4) <= kMaxWindowBits && ((cmf << 8) | flg) % 31 == 0;
}

QString QBInflate::describe(Error error) {
    switch (error) {
        case Error::None:
            return QStringLiteral("no error");
        case Error::Corrupt:
            return QStringLiteral("corrupt zlib stream");
        case Error::Truncated:
            return QStringLiteral("truncated zlib stream");
        case Error::TrailingData:
            return QStringLiteral("data after the end of the zlib stream");
        case Error::TooLarge:
            return QStringLiteral("inflated data over the size bound");
        case Error::OutOfMemory:
            return QStringLiteral("out of memory while inflating");
    }
    return QStringLiteral("unknown inflate error");
}
