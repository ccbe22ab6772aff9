/*
 * Checks that a file record starts out empty and that its size comes from the disk only when
 * initFileInfos is called. Every such call replaces the earlier size, and a path that leads to no
 * ordinary file gives 0. The tests use real files in a temporary folder, so the sizes are those
 * the file system reports.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/disk/QBFileModel.h"

TEST(QBFileModelTest, ANewRecordIsEmpty) {
    const QBFileModel model;
    EXPECT_EQ(model.uid(), 0);
    EXPECT_EQ(model.parentId(), 0);
    EXPECT_TRUE(model.name().isNull());
    EXPECT_FALSE(model.isFolder());
    EXPECT_EQ(model.size(), 0u);
    EXPECT_EQ(model.type(), 0);
    EXPECT_EQ(model.downloadStatus(), 0u);
    EXPECT_FALSE(model.isCollect());
    EXPECT_FALSE(model.receiveDate().isValid());
    EXPECT_FALSE(model.sourceInfo().isValid());
    EXPECT_TRUE(model.filePath().isNull());
}

TEST(QBFileModelTest, SizeIsReadFromTheFileOnlyWhenAsked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates the file with that many bytes and returns its path. The QFile closes as the function
    // is left, so the contents are on disk before a record reads them.
    const auto write = [&dir](const QString& name, qint64 bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
        return file.fileName();
    };
    // The files are written while this table is being filled, before the loop starts. A folder is
    // expected to give 0 even where the file system reports a size for it.
    const struct {
        const char* label;
        QString path;
        quint64 size;
    } cases[] = {
        {"file of 1234 bytes", write(QStringLiteral("a.bin"), 1234), 1234},
        {"empty file", write(QStringLiteral("空.txt"), 0), 0},
        {"missing file", dir.filePath(QStringLiteral("missing.bin")), 0},
        {"a folder", dir.path(), 0},
        {"empty path", QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QBFileModel model(c.path);
        EXPECT_EQ(model.filePath(), c.path);
        EXPECT_EQ(model.size(), 0u);  // nothing read yet
        model.initFileInfos();
        EXPECT_EQ(model.size(), c.size);
    }
    // A size read before follows the file when asked again, down to 0 once it is gone.
    const QString path = write(QStringLiteral("b.bin"), 10);
    QBFileModel model(path);
    model.initFileInfos();
    EXPECT_EQ(model.size(), 10u);
    // If the file could not be removed, the check for 0 would say nothing about the record, so the
    // test stops here.
    ASSERT_TRUE(QFile::remove(path));
    model.initFileInfos();
    EXPECT_EQ(model.size(), 0u);
}
