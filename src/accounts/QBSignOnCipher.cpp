/*
 * Turns a text public key into an OpenSSL RSA key and encrypts one short text under it. Both
 * public operations that need a key go through readPublicKey, which strips the PEM wrapping,
 * decodes the Base64, parses the DER and rejects anything but an RSA key of sufficient size. The
 * key is parsed again on each call, so nothing is shared between calls. A failure comes back as a
 * null string or -1, with the reason in the caller's error object if one was passed.
 */
#include "accounts/QBSignOnCipher.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QUrl>

#include <memory>

namespace {

// Keys this small are broken; the sites' key is 1024 bits.
constexpr int kMinimumKeyBits = 1024;

// The two wrappings hold different DER structures, so the markers also decide which OpenSSL parser
// reads the body.
const QString kSpkiBegin = QStringLiteral("-----BEGIN PUBLIC KEY-----");
const QString kSpkiEnd = QStringLiteral("-----END PUBLIC KEY-----");
const QString kRsaBegin = QStringLiteral("-----BEGIN RSA PUBLIC KEY-----");
const QString kRsaEnd = QStringLiteral("-----END RSA PUBLIC KEY-----");

// The deleters hand OpenSSL objects back through their own free functions, so every early return
// below releases them.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

// The Base64 body between the marker lines (or the whole text when it has none), without
// white space. The deployment file may keep the key on one line or on several.
QByteArray pemBody(const QString& pem, const QString& begin, const QString& end) {
    QString body = pem;
    // A begin marker without its end marker gives an empty body, which readPublicKey reports as
    // BadKey, so a cut-off key is not half parsed.
    const qsizetype from = pem.indexOf(begin);
    if (from >= 0) {
        const qsizetype start = from + begin.size();
        const qsizetype to = pem.indexOf(end, start);
        if (to < 0) {
            return {};
        }
        body = pem.mid(start, to - start);
    }
    QByteArray compact;
    compact.reserve(body.size());
    // A character outside Latin-1 becomes a zero byte here, which the strict Base64 decoding in
    // readPublicKey then refuses.
    for (const QChar c : body) {
        if (!c.isSpace()) {
            compact.append(c.toLatin1());
        }
    }
    return compact;
}

// Returns null with the error set: NoKey for blank text, BadKey for text that is present but
// unusable.
KeyPtr readPublicKey(const QString& pem, QBError* error) {
    if (pem.trimmed().isEmpty()) {
        QBSignOnCipher::setError(error, QBSignOnCipher::NoKey,
                                 QStringLiteral("No sign-on public key is set"));
        return nullptr;
    }
    // Bare Base64 without markers counts as the SPKI form; a PKCS#1 key needs its RSA markers to
    // be recognized.
    const bool pkcs1 = pem.contains(kRsaBegin);
    const QByteArray body =
        pkcs1 ? pemBody(pem, kRsaBegin, kRsaEnd) : pemBody(pem, kSpkiBegin, kSpkiEnd);
    // By default Qt skips illegal characters; aborting on them keeps a damaged key from decoding
    // to other bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    const QString unreadable = QStringLiteral("The sign-on public key is not a readable RSA key");
    if (!decoded || decoded.decoded.isEmpty()) {
        QBSignOnCipher::setError(error, QBSignOnCipher::BadKey, unreadable);
        return nullptr;
    }
    const QByteArray& der = decoded.decoded;
    // The d2i functions advance cursor past what they parsed, so comparing it with endOfDer
    // afterwards shows whether the whole input was used.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    const auto* endOfDer = cursor + der.size();
    KeyPtr key(pkcs1 ? d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()))
                     : d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // Trailing bytes mean the text is not one key.
    if (!key || cursor != endOfDer || !EVP_PKEY_is_a(key.get(), "RSA")) {
        QBSignOnCipher::setError(error, QBSignOnCipher::BadKey, unreadable);
        return nullptr;
    }
    if (EVP_PKEY_get_bits(key.get()) < kMinimumKeyBits) {
        QBSignOnCipher::setError(
            error, QBSignOnCipher::BadKey,
            QStringLiteral("The sign-on public key is shorter than %1 bits").arg(kMinimumKeyBits));
        return nullptr;
    }
    return key;
}
}  // namespace

// With ten-digit seconds the fixed pieces take 30 bytes: 12 for the four tags, 10 for the time and
// 8 for the client flag. A 1024-bit key takes 117, which leaves 87 for address and password
// together.
QString QBSignOnCipher::clearText(const QString& email, const QString& password, qint64 seconds) {
    return QStringLiteral("&u=") + email + QStringLiteral("&p=") + password +
           QStringLiteral("&t=") + QString::number(seconds) + QStringLiteral("&f=") + kClientFlag;
}

// For a 1024-bit key the size is 128 bytes, so the result is 128 - 11 = 117.
int QBSignOnCipher::maxClearTextBytes(const QString& publicKeyPem, QBError* error) {
    const KeyPtr key = readPublicKey(publicKeyPem, error);
    return key ? EVP_PKEY_get_size(key.get()) - kPaddingOverhead : -1;
}

QString QBSignOnCipher::encrypt(const QString& clearText, const QString& publicKeyPem,
                                QBError* error) {
    const KeyPtr key = readPublicKey(publicKeyPem, error);
    if (!key) {
        return {};
    }
    // The limit counts UTF-8 bytes, not characters: an "é" in the password uses two.
    const QByteArray clear = clearText.toUtf8();
    const int blockSize = EVP_PKEY_get_size(key.get());
    if (clear.size() > blockSize - kPaddingOverhead) {
        QBSignOnCipher::setError(
            error, TooLong,
            QStringLiteral("The address and password are too long to sign on with"));
        return {};
    }
    const QString failed = QStringLiteral("The sign-on parameter could not be encrypted");
    ContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // OpenSSL reports failure as zero or a negative number, so testing for zero alone would miss
    // some errors. The padding can be set only after the init call.
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        QBSignOnCipher::setError(error, EncryptFailed, failed);
        return {};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(clear.constData());
    size_t length = 0;
    // With a null output buffer this call encrypts nothing and just stores the needed buffer size
    // in length.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, in, static_cast<size_t>(clear.size())) <=
        0) {
        QBSignOnCipher::setError(error, EncryptFailed, failed);
        return {};
    }
    QByteArray cipher(static_cast<qsizetype>(length), Qt::Uninitialized);
    // On input length is the buffer's capacity, on output the number of bytes written; the
    // truncation below relies on that second value.
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &length,
                         in, static_cast<size_t>(clear.size())) <= 0) {
        QBSignOnCipher::setError(error, EncryptFailed, failed);
        return {};
    }
    cipher.truncate(static_cast<qsizetype>(length));
    return QString::fromLatin1(cipher.toBase64());
}

void QBSignOnCipher::setError(QBError* error, ErrorCode code, const QString& text) {
    if (error) {
        *error = QBError(kErrorDomain, code, text);
    }
}
