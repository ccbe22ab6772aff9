/*
 * Checks how an upload gets its object key and how a large one is divided into parts. A key joins
 * a prefix, chosen from the flags and the size, with the MD5 of the content, and the request keeps
 * it until new content is set. A separate check accepts or rejects finished keys by their form.
 * For multipart uploads, a plan is derived from the file size alone, then saved, loaded and
 * removed under its upload id.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/QBFObjectKey.h"
#include "server/QBFMultipartStatus.h"
#include "server/QBFUploadFileRequest.h"
#include "server/QBFileTestSizes.h"
#include "support/QBTestSupport.h"

namespace {

struct PrefixCase {
    quint64 size;
    bool avatar;
    bool image;
    const char* prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.size << (c.avatar ? " avatar" : "") << (c.image ? " image" : "") << " -> " << c.prefix;
}

class QBFileServicePrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(QBFileServicePrefixTest, FirstRuleThatApplies) {
    const PrefixCase& c = GetParam();
    EXPECT_EQ(QBFUploadFileRequest::prefixWithFileSize(c.size, c.avatar, c.image),
              QString::fromLatin1(c.prefix));
}

// Neighbouring sizes one byte apart show that each bound belongs to the larger class: 22'020'095
// is still smallfile, 22'020'096 (21 MiB) is middlefile. The flags come before size, and avatar
// before image, so the largest size with both flags set still gives avatar.
INSTANTIATE_TEST_SUITE_P(Bounds, QBFileServicePrefixTest,
                         ::testing::Values(PrefixCase{0, false, false, "smallfile"},
                                           PrefixCase{22'020'095, false, false, "smallfile"},
                                           PrefixCase{22'020'096, false, false, "middlefile"},
                                           PrefixCase{525'336'575, false, false, "middlefile"},
                                           PrefixCase{525'336'576, false, false, "bigfile"},
                                           PrefixCase{10'738'466'815, false, false, "bigfile"},
                                           PrefixCase{10'738'466'816, false, false, "hugefile"},
                                           PrefixCase{10'738'466'816, true, true, "avatar"},
                                           PrefixCase{5, true, false, "avatar"},
                                           PrefixCase{10'738'466'816, false, true, "image"}));

TEST(QBFileServiceObjectKeyTest, KeyIsCachedUntilTheContentChanges) {
    QBFUploadFileRequest request;
    request.setData(QByteArrayLiteral("hello"));
    // The first call fixes the key, so flags that should affect the prefix must be set before it.
    const QString key = request.objectKey();
    EXPECT_EQ(key, QStringLiteral("smallfile/5d41402abc4b2a76b9719d911017c592"));
    EXPECT_EQ(request.md5(), QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    EXPECT_EQ(request.fileSize(), 5u);
    request.setIsImage(true);
    EXPECT_EQ(request.objectKey(), key);  // the flag does not clear the cache
    // New content drops the cached key. The next call computes it afresh and now sees the image
    // flag set earlier, so the prefix moves from smallfile to image.
    request.setData(QByteArrayLiteral("world"));
    EXPECT_EQ(request.objectKey(), QStringLiteral("image/7d793037a0760186574b0282f2f435e7"));
}

TEST(QBFileServiceObjectKeyTest, NoContentHasNoKey) {
    QBFUploadFileRequest request;
    EXPECT_EQ(request.fileSize(), 0u);
    // Null rather than the MD5 of zero bytes, which keeps a request without content from getting a
    // key.
    EXPECT_TRUE(request.md5().isNull());
    EXPECT_TRUE(request.objectKey().isEmpty());
    request.setUrl(QStringLiteral("/no/such/file.bin"));
    EXPECT_EQ(request.fileSize(), 0u);
    EXPECT_TRUE(request.md5().isNull());
    // The name comes from the path text alone, so it is available even though the file cannot be
    // read.
    EXPECT_EQ(request.name(), QStringLiteral("file.bin"));
}

TEST(QBFileServiceObjectKeyTest, FileContentAndNameFromPath) {
    const QString dir = QBTest::makeTempDir(QStringLiteral("keys"));
    const QString path = QDir(dir).filePath(QStringLiteral("报告 v2.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // QFile buffers writes, so without closing first the request might read an empty file.
    file.close();
    QBFUploadFileRequest request;
    request.setUrl(path);
    EXPECT_EQ(request.name(), QStringLiteral("报告 v2.pdf"));
    // The same key as for "hello" held in memory: it depends on the content, not on the path or
    // the name.
    EXPECT_EQ(request.objectKey(), QStringLiteral("smallfile/5d41402abc4b2a76b9719d911017c592"));
    // A name set explicitly wins over the one taken from the path.
    request.setName(QStringLiteral("other.pdf"));
    EXPECT_EQ(request.name(), QStringLiteral("other.pdf"));
}

TEST(QBFileServiceObjectKeyTest, ValidKeysAreLowerCaseHexWithAKnownPrefix) {
    // The whole string must match: upper-case digits, 31 digits instead of 32, an unknown prefix,
    // a leading slash and trailing text each make a key invalid.
    struct Case {
        const char* key;
        bool valid;
    } cases[] = {
        {"smallfile/5d41402abc4b2a76b9719d911017c592", true},
        {"image/5d41402abc4b2a76b9719d911017c592_small", true},
        {"hugefile/5d41402abc4b2a76b9719d911017c592", true},
        {"smallfile/5D41402ABC4B2A76B9719D911017C592", false},
        {"smallfile/5d41402abc4b2a76b9719d911017c59", false},
        {"../5d41402abc4b2a76b9719d911017c592", false},
        {"other/5d41402abc4b2a76b9719d911017c592", false},
        {"/smallfile/5d41402abc4b2a76b9719d911017c592", false},
        {"smallfile/5d41402abc4b2a76b9719d911017c592/..", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBFObjectKey::isValid(QString::fromLatin1(c.key)), c.valid) << c.key;
    }
    EXPECT_EQ(QBFObjectKey::md5OfKey(QStringLiteral("image/5d41402abc4b2a76b9719d911017c592")),
              QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    // A valid key may still yield no MD5: isValid accepts the "_small" suffix, but md5OfKey
    // returns an empty string for it, so callers must allow for that.
    EXPECT_TRUE(
        QBFObjectKey::md5OfKey(QStringLiteral("image/5d41402abc4b2a76b9719d911017c592_small"))
            .isEmpty());
}

// partSize is the length of the first part, and lastPart is what remains for the final one.
struct PlanCase {
    qint64 size;
    qint64 partSize;
    qint64 parts;
    qint64 lastPart;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class QBFileServiceMultipartPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(QBFileServiceMultipartPlanTest, PartsNumberedFromOne) {
    const PlanCase& c = GetParam();
    const QBFMultipartStatus plan = QBFMultipartStatus::planWithFileSize(c.size);
    // Must stop the test on a wrong count, because first() and last() below need a non-empty map.
    ASSERT_EQ(plan.parts.size(), c.parts);
    EXPECT_EQ(plan.parts.firstKey(), 1);
    // With the count and the first key checked above, this proves the numbering has no gaps, as
    // map keys are unique.
    EXPECT_EQ(plan.parts.lastKey(), c.parts);
    EXPECT_EQ(plan.parts.first().partSize, c.partSize);
    EXPECT_EQ(plan.parts.last().partSize, c.lastPart);
    EXPECT_EQ(plan.totalSize(), c.size);
    EXPECT_LE(plan.parts.size(), 10000);
    // Part 2 starts where part 1 ends; every case has at least two parts.
    EXPECT_EQ(plan.offsetOfPart(2), c.partSize);
}

// The part size doubles until the count fits. One byte under 10000 × 5 MiB still gives 10000
// parts, the last a byte short, while exactly 52'428'800'000 already moves to 10 MiB and 5000
// parts. For 200'000 MiB + 7, parts of 20 MiB would number 10001, so 40 MiB is used, leaving 7
// bytes for part 5001.
INSTANTIATE_TEST_SUITE_P(Sizes, QBFileServiceMultipartPlanTest,
                         ::testing::Values(PlanCase{10 * MiB, 5 * MiB, 2, 5 * MiB},
                                           PlanCase{11 * MiB + 1, 5 * MiB, 3, MiB + 1},
                                           PlanCase{52'428'799'999, 5 * MiB, 10000,
                                                    52'428'799'999 - 9999 * 5 * MiB},
                                           PlanCase{52'428'800'000, 10 * MiB, 5000, 10 * MiB},
                                           PlanCase{200'000 * MiB + 7, 40 * MiB, 5001, 7}));

TEST(QBFileServiceMultipartPlanTest, ArchiveRoundTripAndUnsafeIds) {
    const QString dir = QBTest::makeTempDir(QStringLiteral("sts"));
    QBFMultipartStatus plan = QBFMultipartStatus::planWithFileSize(11 * MiB);
    plan.uploadId = QStringLiteral("0A1B2C3D");
    // The 1 is a part number, not an index, so this is the first part. The quotes belong to the
    // ETag and must survive the round trip.
    plan.parts[1].eTag = QStringLiteral("\"ABC\"");
    ASSERT_TRUE(plan.save(dir));
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("0A1B2C3D.sts"))));
    const auto loaded = QBFMultipartStatus::load(dir, QStringLiteral("0A1B2C3D"), 11 * MiB);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->parts, plan.parts);
    // The size is checked on loading: a plan saved for 11 MiB is not returned for a file of 12
    // MiB.
    EXPECT_FALSE(QBFMultipartStatus::load(dir, QStringLiteral("0A1B2C3D"), 12 * MiB).has_value());
    // The id becomes the archive's file name, so ids with path separators, spaces or no characters
    // get an empty path.
    for (const char* id : {"../x", "a/b", "", "x y"}) {
        EXPECT_TRUE(QBFMultipartStatus::archivePath(dir, QString::fromLatin1(id)).isEmpty()) << id;
    }
    QBFMultipartStatus::remove(dir, QStringLiteral("0A1B2C3D"));
    EXPECT_FALSE(QBFMultipartStatus::load(dir, QStringLiteral("0A1B2C3D"), 11 * MiB).has_value());
}

}  // namespace
