#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/QBError.h"

// Small cryptography helpers without state: the stored-password cipher of old Account rows,
// HMAC-SHA1 (object-storage signatures) and SHA-1 (broker password derivation). Safe on any
// thread.
//
// The stored-password cipher is AES-256-CBC with an all-zero IV and PKCS#7 padding, as standard
// Base64. Its key is a deployment setting installed at start-up; it is never compiled in, logged
// or shown. New passwords go to the system credential store instead, so the cipher is only
// needed to read rows written by earlier installations.
class QBRUKM {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.cipher");
    enum ErrorCode {
        NoKey = 1,        // no stored-password key installed
        BadKey = 2,       // a key that is not 32 printable ASCII characters
        Undecodable = 3,  // not strict Base64
        DecryptFailed = 4,
        NotText = 5,  // decrypted, but not UTF-8
        EncryptFailed = 6,
    };
    static constexpr int kKeyLength = 32;

    // Installs the stored-password key: exactly 32 printable ASCII bytes. An empty value removes
    // it (the first read that then needs it logs that it is missing). Returns false (and keeps
    // the previous key) for anything else.
    static bool setStoredPasswordKey(const QByteArray& key, QBError* error = nullptr);
    static bool hasStoredPasswordKey();

    // Stored form of a password; a null text for a null text, and on failure (no key).
    static QString makeIt(const QString& text, QBError* error = nullptr);
    // Clear text of a stored value; a null text for a null text, and when the value is not
    // strict Base64, does not decrypt, is not UTF-8, or no key is installed.
    static QString unmakeIt(const QString& stored, QBError* error = nullptr);

    // AES-256-CBC, zero IV, PKCS#7. The key's UTF-8 bytes are the key, padded with zero bytes to
    // 32; a longer key is refused. A null array on failure (also for wrong padding on decrypt).
    static QByteArray AES256EncryptData(const QByteArray& data, const QString& key);
    static QByteArray AES256DecryptData(const QByteArray& data, const QString& key);

    // HMAC-SHA1 of the text's UTF-8 bytes with the key's UTF-8 bytes, standard Base64.
    static QString macSignWithText(const QString& text, const QString& secretKey);
    // SHA-1 of the text's UTF-8 bytes, 40 lower-case hex digits.
    static QString sha1HashString(const QString& text);
};
