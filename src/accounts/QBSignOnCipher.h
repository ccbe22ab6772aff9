#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/QBError.h"

// The sign-on parameter of the web-mail and OA sites: a short clear text with the address,
// password and time, encrypted in one RSA block (PKCS#1 v1.5 padding) under the sites' public
// key and written as standard Base64 without line breaks. Stateless; safe on any thread.
// Neither the clear text nor the parameter is ever logged: both open the mailbox.
class QBSignOnCipher {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.signon");
    enum ErrorCode {
        NoKey = 1,          // no public key configured
        BadKey = 2,         // not a readable RSA public key
        TooLong = 3,        // the clear text does not fit in one RSA block
        EncryptFailed = 4,  // the cipher itself failed
        NoAccount = 5,      // no current account to sign on with
        NoDomain = 6,       // the account's address has no usable mail domain
    };
    // Bytes PKCS#1 v1.5 padding takes from every block.
    // Writes an error of this domain into error, when the caller asked for one (not null).
    static void setError(QBError* error, ErrorCode code, const QString& text);
    static constexpr int kPaddingOverhead = 11;
    static inline const QString kClientFlag = QStringLiteral("quillbox");

    // "&u=" address "&p=" password "&t=" seconds "&f=quillbox", values unescaped: the sites
    // read the pieces by position.
    static QString clearText(const QString& email, const QString& password, qint64 seconds);

    // Standard Base64 (no line breaks) of the clear text's UTF-8 bytes encrypted under the
    // key; null on failure with the error set. Each call pads with fresh random bytes.
    static QString encrypt(const QString& clearText, const QString& publicKeyPem,
                           QBError* error = nullptr);

    // The most UTF-8 bytes one block of the key takes; -1 (error set) for an unusable key.
    static int maxClearTextBytes(const QString& publicKeyPem, QBError* error = nullptr);
};
