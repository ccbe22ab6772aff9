#pragma once

#include <QString>

// Where the client keeps its files. Each folder is worked out once per process, for the
// process's profile (QBProfile): a named profile adds "-<name>" to each folder's own name.
class QBPathHelper {
public:
    // The application data folder (".../share/Quillbox"): the global database, one folder per
    // account, "temp" and "voice". Created when missing.
    static QString documentDir();
    // The user's Downloads folder (received files). Not created here.
    static QString downloadDir();
    // The cache folder (".../com.72.quillbox"). Created when missing.
    static QString cacheDir();
    // The configuration folder (".../quillbox"): user defaults and the user's deployment file.
    // Not created here.
    static QString configDir();
    // documentDir + "/temp": short-lived copies such as preview images. Not created here.
    static QString tempDir();
};
