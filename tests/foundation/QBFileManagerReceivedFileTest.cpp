/*
 * Checks which received files are passed to the desktop to open and which are only shown in their
 * folder. The table kCases feeds both the classification test and the opening test, and writeFile
 * puts each sample on disk with its content and mode bits. FileUrlCatcher stands in as Qt's
 * handler for file addresses, so whatever QBFileManager opens that way lands in its list and no
 * application starts.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include "foundation/QBFileManager.h"
#include "support/QBTestSupport.h"

namespace {

using Action = QBFileManager::ReceivedFileAction;

// Takes the place of the desktop's handler of file addresses while it lives.
class FileUrlCatcher : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by method name at run time, so catchUrl must stay a slot taking one
    // QUrl, and renaming it means changing this string too.
    FileUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "catchUrl"); }
    ~FileUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public Q_SLOTS:
    void catchUrl(const QUrl& url) { urls << url; }
};

// Name, content and execute bit vary separately, because each of them alone can turn a file from
// Open to Reveal.
struct FileCase {
    const char* name;
    QByteArray content;
    bool executable;
    Action action;
};

QString writeFile(const QTemporaryDir& dir, const FileCase& c) {
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    QFile file(path);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();
    // The owner's bits are set explicitly in both cases, so the execute bit depends on the case
    // and not on the umask.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (c.executable) {
        permissions |= QFile::ExeOwner;
    }
    file.setPermissions(permissions);
    return path;
}

// The literal is split after \x7f because a hex escape swallows every hex digit that follows, and
// the E of ELF is one. The length is given because the zero bytes would otherwise end the array
// early.
const QByteArray kElf(
    "\x7f"
    "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x3e\x00",
    20);
const QByteArray kPdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
const QByteArray kPng("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16);

// Name and content are judged independently, and either can forbid opening. "program.pdf" has a
// document ending but program content; "SETUP.EXE" holds plain text but has a program ending, in
// upper case. The docx and the jar share the same bytes and differ only by name.
const FileCase kCases[] = {
    {"report.pdf", kPdf, false, Action::Open},
    {"notes.txt", "just some notes\n", false, Action::Open},
    {"photo.png", kPng, false, Action::Open},
    {"二〇二六年报告.docx", "PK\x03\x04", false, Action::Open},
    {"table.csv", "a,b\n1,2\n", false, Action::Open},
    {"notes with exec bit.txt", "just some notes\n", true, Action::Reveal},
    {"install.sh", "#!/bin/sh\necho hi\n", false, Action::Reveal},
    {"script-without-ending", "#!/bin/sh\necho hi\n", false, Action::Reveal},
    {"tool.py", "#!/usr/bin/env python3\nprint(1)\n", false, Action::Reveal},
    {"program", kElf, false, Action::Reveal},
    {"program.pdf", kElf, false, Action::Reveal},
    {"libthing.so", kElf, false, Action::Reveal},
    {"setup.exe", "MZ\x90\x00", false, Action::Reveal},
    {"setup.msi", "\xd0\xcf\x11\xe0", false, Action::Reveal},
    {"app.jar", "PK\x03\x04", false, Action::Reveal},
    {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n", false, Action::Reveal},
    {"run.bat", "@echo off\r\n", false, Action::Reveal},
    {"SETUP.EXE", "not really a program", false, Action::Reveal},
    {"Portable.AppImage", kElf, false, Action::Reveal},
};

TEST(QBFileManagerReceivedFileTest, DocumentsOpenAndAnythingRunnableIsOnlyRevealed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c);
        EXPECT_EQ(QBFileManager::receivedFileActionForPath(path), c.action);
        EXPECT_EQ(QBFileManager::isRunnableFile(path), c.action == Action::Reveal);
    }
    EXPECT_EQ(QBFileManager::receivedFileActionForPath(dir.filePath(QStringLiteral("missing"))),
              Action::Nothing);
    EXPECT_EQ(QBFileManager::receivedFileActionForPath(QString()), Action::Nothing);
    // A folder exists, so it is not Nothing, but it is shown rather than opened like a document.
    EXPECT_EQ(QBFileManager::receivedFileActionForPath(dir.path()), Action::Reveal);
}

TEST(QBFileManagerReceivedFileTest, OnlyDocumentsReachTheDesktopsFileHandler) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileUrlCatcher catcher;
    for (const FileCase& c : kCases) {
        if (c.action != Action::Open) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c);
        catcher.urls.clear();
        QBFileManager::sharedManager().openReceivedFileWithPath(path);
        // No event loop runs in between, so the address must arrive within the call itself, and
        // exactly once.
        ASSERT_EQ(catcher.urls.size(), 1);
        EXPECT_EQ(catcher.urls.first().toLocalFile(), path);
    }
    catcher.urls.clear();
    QBFileManager::sharedManager().openReceivedFileWithPath(dir.filePath(QStringLiteral("gone")));
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST(QBFileManagerReceivedFileTest, AProgramIsNeverHandedToTheFileHandler) {
    // A file manager on this session bus would really show the folder: not from a test.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: interface() is asked only on a connected bus, and used only when it is
    // not null.
    if (bus.isConnected() && bus.interface() != nullptr &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
        GTEST_SKIP() << "a file manager answers on this session bus";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileUrlCatcher catcher;
    const FileCase program{"program", kElf, true, Action::Reveal};
    const QString path = writeFile(dir, program);
    QBFileManager::sharedManager().openReceivedFileWithPath(path);
    // Without a file manager the folder opens instead: never the program.
    ASSERT_TRUE(QBTest::waitUntil([&catcher] { return !catcher.urls.isEmpty(); }));
    for (const QUrl& url : catcher.urls) {
        EXPECT_NE(url.toLocalFile(), path);
    }
    // Compared as QDir, so a trailing slash in the address does not count as a difference.
    EXPECT_EQ(QDir(catcher.urls.first().toLocalFile()), QDir(dir.path()));
}

}  // namespace

#include "QBFileManagerReceivedFileTest.moc"
