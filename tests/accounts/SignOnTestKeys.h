#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// RSA key pairs made when a test runs, so no key is checked in: the public half as the PEM
// text a deployment file holds, the private half to decrypt what the client sent.
namespace QBSignOnTestKeys {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::shared_ptr<EVP_PKEY>;

struct KeyPair {
    KeyPtr key;
    QString publicPem;  // SubjectPublicKeyInfo, 64-character lines
};

inline KeyPair generate(unsigned int bits) {
    KeyPair pair;
    pair.key = KeyPtr(EVP_RSA_gen(bits), KeyDeleter());
    if (!pair.key) {
        return pair;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (PEM_write_bio_PUBKEY(bio.get(), pair.key.get()) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        pair.publicPem = QString::fromLatin1(data, size);
    }
    return pair;
}

// The 1024-bit pair of a test program, made once (key generation takes a moment).
inline const KeyPair& standard() {
    static const KeyPair pair = generate(1024);
    return pair;
}

// The Base64 body of a PEM text on one line between its marker lines, as a deployment file
// may hold it.
inline QString oneLine(const QString& pem) {
    QStringList lines = pem.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 3) {
        return pem;
    }
    const QString begin = lines.takeFirst();
    const QString end = lines.takeLast();
    return begin + lines.join(QString()) + end;
}

// The key's PKCS#1 form ("RSA PUBLIC KEY").
inline QString pkcs1Pem(const KeyPtr& key) {
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(key.get(), &der);
    if (length <= 0) {
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\n") +
           QString::fromLatin1(bytes.toBase64()) +
           QStringLiteral("\n-----END RSA PUBLIC KEY-----\n");
}

// Decrypts a Base64 parameter with the private key (PKCS#1 v1.5); empty on any failure.
inline std::optional<QString> decrypt(const KeyPtr& key, const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QByteArray& cipher = decoded.decoded;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    size_t length = 0;
    if (EVP_PKEY_decrypt(context.get(), nullptr, &length, in, cipher.size()) <= 0) {
        return std::nullopt;
    }
    QByteArray clear(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(clear.data()), &length, in,
                         cipher.size()) <= 0) {
        return std::nullopt;
    }
    clear.truncate(static_cast<qsizetype>(length));
    return QString::fromUtf8(clear);
}

}  // namespace QBSignOnTestKeys
