/*
 * Checks that property lists in binary and XML form are read into a dictionary, or into an empty
 * optional when that cannot be done. Fixture files supply the good data, whole or cut short, and
 * small files written on the spot supply the bad. A log sink shows which of the failures are
 * reported. Missing files, damaged data and lists whose root is not a dictionary all end in the
 * same empty result.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QDir>
#include <QFile>

#include "foundation/QBLog.h"
#include "foundation/QBPropertyList.h"
#include "support/QBTestSupport.h"

namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// open the caller gets an empty array and the test is already marked as failed.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(QB_FIXTURES_DIR "/mail/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The file is closed when the function returns, which writes out its buffer, so the caller finds
// all the bytes under the returned path.
QString writePlistFile(const QString& name, const QByteArray& data) {
    const QString path = QDir(QBTest::makeTempDir(QStringLiteral("plist"))).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

TEST(QBPropertyListTest, BinaryAndXmlFormsReadAlike) {
    for (const char* name : {"mailHost-binary.plist", "mailHost-xml.plist"}) {
        const std::optional<QVariantMap> read = QBPropertyList::dictionaryFromData(fixture(name));
        // Has to stop the test on failure, since the optional is dereferenced right below.
        ASSERT_TRUE(read) << name;
        const QVariantMap imap = read->value(QStringLiteral("example.com"))
                                     .toMap()
                                     .value(QStringLiteral("imap"))
                                     .toMap();
        EXPECT_EQ(imap.value(QStringLiteral("host")).toString(), QStringLiteral("imap.example.com"))
            << name;
        // The type is checked apart from the value, because toBool() would also turn a number 1
        // into true and hide a difference between the two forms.
        EXPECT_EQ(imap.value(QStringLiteral("connectionSSL")).typeId(), QMetaType::Bool) << name;
        EXPECT_TRUE(imap.value(QStringLiteral("connectionSSL")).toBool()) << name;
        EXPECT_EQ(imap.value(QStringLiteral("SSLPort")).toLongLong(), 993) << name;
    }
}

// Every cut of a valid file, in both forms, reads as a whole dictionary or as nothing.
TEST(QBPropertyListTest, TruncatedDataNeverCrashes) {
    for (const char* name : {"mailHost-binary.plist", "mailHost-xml.plist"}) {
        const QByteArray whole = fixture(name);
        // Cuts run from nothing at all to one byte short of the whole.
        for (qsizetype length = 0; length < whole.size(); ++length) {
            const std::optional<QVariantMap> read =
                QBPropertyList::dictionaryFromData(whole.left(length));
            // A cut may still be readable, for example if only white space after the last tag were
            // lost. It must then not hold more than the two entries of the whole file.
            if (read) {
                EXPECT_LE(read->size(), 2) << name << " cut at " << length;
            }
        }
    }
}

TEST(QBPropertyListTest, FilesThatAreMissingDamagedOrNotDictionariesGiveNothing) {
    // The garbage case passes its length, 8 bytes of header and 7 more, because the data contains
    // a zero byte at which a plain C string would end. The array case is well formed and fails
    // only for its root.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a property list")},
        {"binary header only", QByteArray("bplist00")},
        {"binary garbage", QByteArray("bplist00\xff\xff\xff\xff\x00\x01\x02", 15)},
        {"open xml", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
        {"array", QByteArray("<plist version=\"1.0\"><array><string>a</string></array></plist>")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(
            QBPropertyList::dictionaryFromFile(writePlistFile(QStringLiteral("f.plist"), c.data)))
            << c.name;
    }
    EXPECT_FALSE(QBPropertyList::dictionaryFromFile(QStringLiteral("/nonexistent/f.plist")));

    // A damaged file is reported by name; a missing one is not worth a line.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
    // Added only now, so that lines from the damaged files of the loop above are not counted. It
    // has room for 10 lines, so a surplus line would be kept and seen.
    QBLog::addSink(sink);
    QBPropertyList::dictionaryFromFile(QStringLiteral("/nonexistent/gone.plist"));
    QBPropertyList::dictionaryFromFile(writePlistFile(QStringLiteral("cut.plist"), "bplist00"));
    QBLog::removeSink(sink);
    const std::vector<std::string> lines = sink->last_formatted();
    // Two failed reads must give one line. The check also guards the call to front() below.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("cut.plist"), std::string::npos) << lines.front();
    // The counterpart to the failures: a good file written by the same helper is read, so they
    // come from the data and not from the way it is written.
    const QString xml = writePlistFile(QStringLiteral("good.plist"), fixture("mailHost-xml.plist"));
    ASSERT_TRUE(QBPropertyList::dictionaryFromFile(xml));
    EXPECT_EQ(QBPropertyList::dictionaryFromFile(xml)->size(), 2);
}

}  // namespace
