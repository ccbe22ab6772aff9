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
    QString pathEncoding(const QString& path) const;
    bool fileExistAtPath(const QString& path) const;
    QString convertFileOpenPathIfNeed(const QString& path) const;

    // A name safe as one path component: the last component of the text without characters
    // that hide or disguise what the name says (controls, bidirectional controls, zero-width
    // and other format characters, line separators, lone surrogates), white space trimmed;
    // empty when nothing usable remains ("", ".", "..", nothing visible).
    static QString safeFileName(const QString& name);
};
