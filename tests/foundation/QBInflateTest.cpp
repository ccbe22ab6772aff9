/*
 * Feeds QBInflate zlib streams made with Qt's own compressor and checks the bytes, or the error,
 * that come back. Helpers build repeatable inputs: seeded noise that hardly compresses, and
 * numbered text that compresses well. Tables then cover round trips, damaged streams, the limit on
 * inflated size and header recognition. Throughout, a failed inflate must return its specific
 * error together with empty data.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

#include "foundation/QBInflate.h"

namespace {

// qCompress writes a 4-byte size prefix and then a plain zlib stream (but no stream at all
// for empty data).
QByteArray zlibStream(const QByteArray& data, int level = 6) {
    // The level has no effect for empty data, as this branch returns one fixed stream. The empty
    // round trip and the zero-bound case depend on it.
    if (data.isEmpty()) {
        return QByteArray::fromHex("789c030000000001");
    }
    // With the prefix gone, the stream carries no hint of its inflated size.
    return qCompress(data, level).mid(4);
}

// A fixed seed gives the same bytes on each run. The random-bytes failure case relies on that,
// since another seed could happen to start with a valid header.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

QByteArray jsonLike(qsizetype size) {
    QByteArray text;
    // The loop overshoots by less than one record, and the 64 spare bytes hold that without
    // reallocating.
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        text += R"({"e":"e)" + QByteArray::number(i) + R"(@corp.example.com","n":"王伟"},)";
    }
    // Cuts to the exact byte count, possibly inside a record or a multi-byte character. The result
    // is therefore only sample bytes, not valid JSON.
    text.truncate(size);
    return text;
}

struct RoundTripCase {
    const char* name;
    QByteArray data;
    int level;
};

TEST(QBInflateTest, InflatesWhatZlibDeflated) {
    // Sizes sit on and just past kStepBytes, where output must carry on into another step, and
    // level 0 makes zlib store the data uncompressed.
    const RoundTripCase cases[] = {
        {"empty", QByteArray(), 6},
        {"one byte", QByteArray("x"), 6},
        {"short text", QByteArray("{\"result\":1,\"name\":\"羽函\"}"), 9},
        {"exactly one step", jsonLike(QBInflate::kStepBytes), 6},
        {"one step and one byte", jsonLike(QBInflate::kStepBytes + 1), 6},
        {"many steps, compressible", jsonLike(3 * 1024 * 1024 + 17), 6},
        {"incompressible", randomBytes(300 * 1024 + 5, 7), 6},
        {"stored blocks", randomBytes(200 * 1024, 11), 0},
        {"highly repetitive", QByteArray(5 * 1024 * 1024, 'a'), 9},
    };
    for (const RoundTripCase& c : cases) {
        const QBInflate::Result result = QBInflate::inflate(zlibStream(c.data, c.level));
        ASSERT_TRUE(result.ok()) << c.name << ": "
                                 << QBInflate::describe(result.error).toStdString();
        EXPECT_EQ(result.data.size(), c.data.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of data.
        EXPECT_TRUE(result.data == c.data) << c.name;
    }
}

struct FailureCase {
    const char* name;
    QByteArray input;
    QBInflate::Error error;
};

TEST(QBInflateTest, RefusesBrokenStreams) {
    const QByteArray good = zlibStream(jsonLike(200 * 1024));
    QByteArray flipped = good;
    // XOR with a non-zero mask is sure to change the byte, here in the middle of the compressed
    // data.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    QByteArray badChecksum = good;
    // A zlib stream ends with a 4-byte checksum of the inflated data, so this damage shows only
    // after everything has been inflated.
    badChecksum[badChecksum.size() - 1] =
        static_cast<char>(badChecksum[badChecksum.size() - 1] ^ 1);
    QByteArray badHeader = good;
    badHeader[1] = static_cast<char>(badHeader[1] ^ 1);  // header check bits no longer fit

    // Truncated means the input ended while still valid so far, which includes no input at all.
    // Corrupt means bytes that cannot belong to a stream, and TrailingData a complete stream with
    // more after it, even if that is another valid stream.
    const FailureCase cases[] = {
        {"nothing", QByteArray(), QBInflate::Error::Truncated},
        {"plain JSON", QByteArray("{\"result\":1}"), QBInflate::Error::Corrupt},
        {"HTML", QByteArray("<html><body>Bad gateway</body></html>"), QBInflate::Error::Corrupt},
        {"random bytes", randomBytes(4096, 3), QBInflate::Error::Corrupt},
        {"bad header", badHeader, QBInflate::Error::Corrupt},
        {"flipped data byte", flipped, QBInflate::Error::Corrupt},
        {"bad checksum", badChecksum, QBInflate::Error::Corrupt},
        {"cut in half", good.left(good.size() / 2), QBInflate::Error::Truncated},
        {"checksum missing", good.chopped(4), QBInflate::Error::Truncated},
        {"header only", good.left(2), QBInflate::Error::Truncated},
        {"trailing bytes", good + QByteArray("junk"), QBInflate::Error::TrailingData},
        {"two streams", good + good, QBInflate::Error::TrailingData},
    };
    for (const FailureCase& c : cases) {
        const QBInflate::Result result = QBInflate::inflate(c.input);
        EXPECT_EQ(result.error, c.error)
            << c.name << ": " << QBInflate::describe(result.error).toStdString();
        // Holds even for a bad checksum or trailing bytes, where the whole output had already been
        // produced: no partial result is handed out.
        EXPECT_TRUE(result.data.isEmpty()) << c.name;
        EXPECT_FALSE(result.ok()) << c.name;
    }
}

struct InflateBoundCase {
    const char* name;
    qsizetype dataSize;
    qsizetype maxBytes;
    bool ok;
};

TEST(QBInflateTest, BoundsTheInflatedSize) {
    // The bound is inclusive: 1000 bytes pass with a bound of 1000 and 1001 do not. A bound of
    // zero means nothing may come out, not that there is no limit.
    const InflateBoundCase cases[] = {
        {"below the bound", 1000, 1001, true},
        {"exactly the bound", 1000, 1000, true},
        {"one byte over", 1001, 1000, false},
        {"bound on a step edge", QBInflate::kStepBytes, QBInflate::kStepBytes, true},
        {"one over a step edge", QBInflate::kStepBytes + 1, QBInflate::kStepBytes, false},
        {"far over", 8 * 1024 * 1024, 1024 * 1024, false},
        {"zero bound, empty data", 0, 0, true},
        {"zero bound", 1, 0, false},
    };
    for (const InflateBoundCase& c : cases) {
        const QByteArray data(c.dataSize, 'z');
        const QBInflate::Result result = QBInflate::inflate(zlibStream(data), c.maxBytes);
        EXPECT_EQ(result.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(result.data == data) << c.name;
        } else {
            EXPECT_EQ(result.error, QBInflate::Error::TooLarge) << c.name;
            EXPECT_TRUE(result.data.isEmpty()) << c.name;
        }
    }
}

TEST(QBInflateTest, DeflateBombStopsAtTheBound) {
    // 64 MiB of zeros deflate to about 64 KiB; the bound stops the inflate long before the end.
    constexpr qsizetype kBound = 16 * 1024 * 1024;
    const QByteArray bomb = zlibStream(QByteArray(64 * 1024 * 1024, '\0'), 9);
    // Confirms the input really is tiny next to its 64 MiB output, a ratio above 256 to 1;
    // otherwise the test would prove little.
    ASSERT_LT(bomb.size(), 256 * 1024);
    const QBInflate::Result result = QBInflate::inflate(bomb, kBound);
    EXPECT_EQ(result.error, QBInflate::Error::TooLarge);
    EXPECT_TRUE(result.data.isEmpty());
}

struct HeaderCase {
    const char* name;
    QByteArray bytes;
    bool zlib;
};

TEST(QBInflateTest, RecognisesTheZlibHeader) {
    // The first two bytes, read as one big-endian number, must be a multiple of 31. 0x789c is
    // 30876 = 31 * 996, so 0x789d fails by one. The compression level alters the second byte,
    // hence three valid levels, and a single byte is too short to judge.
    const HeaderCase cases[] = {
        {"default level", zlibStream("abc", 6), true},
        {"best speed", zlibStream("abc", 1), true},
        {"best compression", zlibStream("abc", 9), true},
        {"JSON", QByteArray("{\"a\":1}"), false},
        {"one byte", QByteArray("x"), false},
        {"empty", QByteArray(), false},
        {"gzip", QByteArray::fromHex("1f8b0800"), false},
        {"wrong check bits", QByteArray::fromHex("789d"), false},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(QBInflate::hasZlibHeader(c.bytes), c.zlib) << c.name;
    }
}

}  // namespace
