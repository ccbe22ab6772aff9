#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/QBBaseManager.h"
#include "foundation/QBError.h"

// File helpers of the chat views: the temp folder for previews, file-type icons, opening a
// file or revealing it in the file manager.
class QBFileManager : public QBBaseManager {
public:
    static QBFileManager& sharedManager();

    // Writes data atomically as temp/<name>, replacing an older file. Only the name's safe
    // base name is used. Blank names, no data and unsafe names write nothing and fail.
    bool writeFileToTempFolderWithFileName(const QString& fileName, const QByteArray& fileData,
                                           QBError* error = nullptr) const;
    // The temp folder's path, or a null text while it does not exist.
    QString fetchTempFolderPath() const;
    // The image resource name of a file's type icon ("FileDoc", ..., "FileUnknown").
    QString fetchFilePlaceHolderImageWithFileName(const QString& fileName) const;
    void openFileWithPath(const QString& path) const;
    void selectdFileInFolderWithPath(const QString& path) const;

    // What opening a file that came through a chat does: a document opens with the desktop's
    // handler; a program, script, library or launcher is only revealed in its folder, never run.
    enum class ReceivedFileAction { Nothing, Open, Reveal };
    static ReceivedFileAction receivedFileActionForPath(const QString& path);
    // True when opening the file could run code: the execute permission, or a type that is a
    // program, library, script, installer or desktop launcher (by name or by content).
    static bool isRunnableFile(const QString& path);
    // Opens or reveals a chat file by receivedFileActionForPath; nothing for a missing file.
    void openReceivedFileWithPath(const QString& path) const;
    QString pathEncoding(const QString& path) const;
    bool fileExistAtPath(const QString& path) const;
    QString convertFileOpenPathIfNeed(const QString& path) const;

    // A name safe as one path component: the last component of the text without characters
    // that hide or disguise what the name says (controls, bidirectional controls, zero-width
    // and other format characters, line separators, lone surrogates), white space trimmed;
    // empty when nothing usable remains ("", ".", "..", nothing visible).
    static QString safeFileName(const QString& name);
    // The whole name as a person should read it: without the characters safeFileName drops
    // (a right-to-left override cannot turn "txt.exe" into "exe.txt"); folders are kept.
    static QString visibleFileName(const QString& name);
};
