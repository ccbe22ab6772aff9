#pragma once

#include <QString>
#include <QStringList>

// A profile keeps a second client of the same desktop user apart: its own data, cache and
// configuration folders, its own keyring entries and its own running instance. The default
// profile (no name) uses the plain folder names, so existing installations keep their files.
// The name is chosen once, at start, before any folder is worked out.
class QBProfile {
public:
    static inline const QString kOption = QStringLiteral("--profile");
    static inline const QString kEnvironmentVariable = QStringLiteral("QUILLBOX_PROFILE");
    static constexpr int kMaxNameLength = 64;

    // The profile of this process; empty for the default one.
    static QString name();
    // Sets the profile; false (error set) for a name that is not 1-64 letters, digits, ".", "_"
    // or "-" (it becomes part of folder and socket names), or once folders were worked out.
    static bool setName(const QString& name, QString* error = nullptr);
    static bool isValidName(const QString& name);
    // "--profile NAME" or "--profile=NAME" in the arguments, else the environment variable,
    // else empty. A "--profile" without a value gives an error.
    static QString nameFromArguments(const QStringList& arguments, QString* error = nullptr);

    // base for the default profile, else base + "-" + name.
    static QString suffixed(const QString& base, const QString& profile);
    static QString suffixed(const QString& base) { return suffixed(base, name()); }

    // Called by the folder helpers when they first work a folder out; the name is fixed after.
    static void freeze();
};
