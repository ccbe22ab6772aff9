/*
 * Saves, converts and deletes voice clips in a real folder on disk, and checks both the returned
 * values and the files left behind. Clips are stored as AMR under a name cut down to its last
 * part. A WAV copy is decoded on the first request and written beside the clip, so later requests
 * read that copy. The folder is removed before each test, so no test sees another's files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <numbers>

#include "foundation/QBPathHelper.h"
#include "im/QBIMChatFileManager.h"
#include "im/QBIMVoiceConverter.h"

namespace {

QByteArray amrClip() {
    QByteArray pcm(8000 * 2 / 5, Qt::Uninitialized);  // 0.2 s
    for (int i = 0; i < pcm.size() / 2; ++i) {
        const auto value =
            static_cast<qint16>(6000 * std::sin(2 * std::numbers::pi * 300 * i / 8000.0));
        qToLittleEndian(value, pcm.data() + i * 2);
    }
    return QBIMVoiceConverter::encodePcm(pcm);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class QBIMChatFileManagerTest : public ::testing::Test {
protected:
    // Removes the folder itself, not just its files. The next voiceDir() call is expected to
    // create it again, as the first test shows by finding a directory there.
    void SetUp() override { QDir(QBIMChatFileManager::voiceDir()).removeRecursively(); }
    static QString voice(const QString& name) {
        return QDir(QBIMChatFileManager::voiceDir()).filePath(name);
    }
};

TEST_F(QBIMChatFileManagerTest, VoiceFolderLivesInTheDataFolder) {
    EXPECT_EQ(QBIMChatFileManager::voiceDir(),
              QDir(QBPathHelper::documentDir()).filePath(QStringLiteral("voice")));
    EXPECT_TRUE(QFileInfo(QBIMChatFileManager::voiceDir()).isDir());
}

TEST_F(QBIMChatFileManagerTest, SaveKeepsAnExistingClip) {
    const QString path = QBIMChatFileManager::saveVoiceData("first", QStringLiteral("m1.amr"));
    EXPECT_EQ(path, voice(QStringLiteral("m1.amr")));
    // The second save returns the same path as if it had stored its data, but the bytes on disk
    // stay those of the first.
    EXPECT_EQ(QBIMChatFileManager::saveVoiceData("second", QStringLiteral("m1.amr")), path);
    EXPECT_EQ(readFile(path), QByteArray("first"));
    EXPECT_TRUE(
        QBIMChatFileManager::saveVoiceData(QByteArray(), QStringLiteral("m2.amr")).isNull());
    EXPECT_FALSE(QFile::exists(voice(QStringLiteral("m2.amr"))));
}

TEST_F(QBIMChatFileManagerTest, HostileNamesStayInsideTheVoiceFolder) {
    const struct {
        const char* name;
        const char* stored;
    } cases[] = {{"../../evil.amr", "evil.amr"},
                 {"/etc/passwd", "passwd"},
                 {"a/b.amr", "b.amr"},
                 {"c\x01.amr", "c.amr"}};
    for (const auto& c : cases) {
        const QString path = QBIMChatFileManager::saveVoiceData("x", QString::fromLatin1(c.name));
        EXPECT_EQ(path, voice(QString::fromLatin1(c.stored))) << c.name;
        EXPECT_EQ(QBIMChatFileManager::voicePathWithFileName(QString::fromLatin1(c.name)), path)
            << c.name;
    }
    // None of these leaves a usable file name: "dir/" ends in an empty last part, and "." and ".."
    // name folders. Saving gives a null path, looking up gives an empty one.
    for (const char* unusable : {"", "..", ".", "dir/"}) {
        EXPECT_TRUE(QBIMChatFileManager::saveVoiceData("x", QString::fromLatin1(unusable)).isNull())
            << unusable;
        EXPECT_TRUE(
            QBIMChatFileManager::voicePathWithFileName(QString::fromLatin1(unusable)).isEmpty())
            << unusable;
    }
    const QDir parent = QFileInfo(QBIMChatFileManager::voiceDir()).dir();
    EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("evil.amr"))));
}

TEST_F(QBIMChatFileManagerTest, AmrOfAWavName) {
    const QByteArray clip = amrClip();
    QBIMChatFileManager::saveVoiceData(clip, QStringLiteral("m3.amr"));
    EXPECT_EQ(QBIMChatFileManager::amrDataWithFileName(QStringLiteral("m3.amr")), clip);
    // The .wav name is mapped back to the stored m3.amr, since no m3.wav has been made at this
    // point.
    EXPECT_EQ(QBIMChatFileManager::amrDataWithFileName(QStringLiteral("m3.wav")), clip);
    EXPECT_TRUE(QBIMChatFileManager::amrDataWithFileName(QStringLiteral("none.amr")).isNull());
}

TEST_F(QBIMChatFileManagerTest, WavIsMadeOnceBesideTheClip) {
    QBIMChatFileManager::saveVoiceData(amrClip(), QStringLiteral("m4.amr"));
    const QByteArray wav = QBIMChatFileManager::wavDataWithFileName(QStringLiteral("m4.amr"));
    ASSERT_FALSE(wav.isEmpty());
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(readFile(voice(QStringLiteral("m4.wav"))), wav);
    // A 44-byte header, then 10 frames of 160 samples at 2 bytes each: 44 + 3200 = 3244. The
    // clip's 1600 samples fill the 10 frames exactly.
    EXPECT_EQ(wav.size(), 44 + 10 * 160 * 2);
    // The second call reads the WAV file; the clip is not decoded again.
    QFile clip(voice(QStringLiteral("m4.amr")));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly | QIODevice::Truncate));
    clip.write("not a clip any more");
    clip.close();
    EXPECT_EQ(QBIMChatFileManager::wavDataWithFileName(QStringLiteral("m4.amr")), wav);
    EXPECT_EQ(QBIMChatFileManager::wavDataWithFileName(QStringLiteral("m4.wav")), wav);
}

TEST_F(QBIMChatFileManagerTest, MissingOrBrokenClipsGiveNothing) {
    EXPECT_TRUE(QBIMChatFileManager::wavDataWithFileName(QStringLiteral("none.amr")).isNull());
    // Saving does not look at the content, so garbage is stored. It fails at decoding, and no
    // m5.wav may be left behind for a later call to read as finished audio.
    QBIMChatFileManager::saveVoiceData("garbage", QStringLiteral("m5.amr"));
    EXPECT_TRUE(QBIMChatFileManager::wavDataWithFileName(QStringLiteral("m5.amr")).isNull());
    EXPECT_FALSE(QFile::exists(voice(QStringLiteral("m5.wav"))));
}

TEST_F(QBIMChatFileManagerTest, DeleteRemovesBothForms) {
    QBIMChatFileManager::saveVoiceData(amrClip(), QStringLiteral("m6.amr"));
    // The WAV copy has to exist before the deletion, or its absence afterwards would prove
    // nothing.
    ASSERT_FALSE(QBIMChatFileManager::wavDataWithFileName(QStringLiteral("m6.amr")).isEmpty());
    QBIMChatFileManager::saveVoiceData("keep", QStringLiteral("m7.amr"));
    QBIMChatFileManager::deleteVoiceFileWithMessageId(QStringLiteral("m6"));
    EXPECT_FALSE(QFile::exists(voice(QStringLiteral("m6.amr"))));
    EXPECT_FALSE(QFile::exists(voice(QStringLiteral("m6.wav"))));
    EXPECT_TRUE(QFile::exists(voice(QStringLiteral("m7.amr"))));
    // An id with path parts never reaches outside the folder.
    const QString outside =
        QFileInfo(QBIMChatFileManager::voiceDir()).dir().filePath(QStringLiteral("m8.amr"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QBIMChatFileManager::deleteVoiceFileWithMessageId(QStringLiteral("../m8"));
    EXPECT_TRUE(QFile::exists(outside));
    QFile::remove(outside);
}

}  // namespace
