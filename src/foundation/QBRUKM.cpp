/*
 * Enciphers and deciphers stored passwords with one process-wide key, and offers AES, HMAC and
 * SHA-1 helpers that take their key, if any, from the caller. setStoredPasswordKey must install
 * the key before makeIt or unmakeIt can work; both copy it out under a mutex, run the cipher on
 * the copy without holding the lock, and wipe the copy. Failures come back as null values, so an
 * empty but successful result is kept non-null throughout.
 */
#include "foundation/QBRUKM.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QStringDecoder>

#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>

#include "foundation/QBData.h"
#include "foundation/QBLog.h"

namespace {

using Key = std::array<unsigned char, QBRUKM::kKeyLength>;

// The mutex guards both fields. Whether a key is installed is told by present alone, not by the
// content of bytes.
struct StoredKey {
    std::mutex mutex;
    Key bytes{};
    bool present = false;
};

StoredKey& storedKey() {
    static StoredKey instance;
    return instance;
}

// Set once the missing key has been logged; removing the key clears it again.
std::atomic<bool> g_loggedMissingKey{false};

void setError(QBError* error, QBRUKM::ErrorCode code, const QString& text) {
    if (error) {
        *error = QBError(QBRUKM::kErrorDomain, code, text);
    }
}

// Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it is
// unsigned they fail the second. Either way they are refused.
bool isPrintableAscii(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

// Copies the installed key out under the lock; false when there is none.
bool currentKey(Key& key) {
    StoredKey& stored = storedKey();
    std::lock_guard lock(stored.mutex);
    if (!stored.present) {
        return false;
    }
    key = stored.bytes;
    return true;
}

// A key text as the cipher takes it: UTF-8 bytes padded with zeros; false when too long.
bool keyFromText(const QString& text, Key& key) {
    // The limit counts UTF-8 bytes, not characters: 11 Chinese characters take 33 bytes and are
    // refused.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > QBRUKM::kKeyLength) {
        return false;
    }
    // Callers pass an uninitialised array, so the bytes after a short key must be set here or the
    // cipher key would vary from call to call.
    key.fill(0);
    std::copy(utf8.begin(), utf8.end(), key.begin());
    return true;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs AES-256-CBC in either direction in one go. OpenSSL's default PKCS#7 padding always adds 1
// to 16 bytes: 5 bytes encrypt to 16, and 16 bytes to 32. A null array means failure.
QByteArray aes256(const QByteArray& data, const Key& key, bool encrypt) {
    // The block adds at most one block; keep every length inside an int.
    constexpr int kBlock = 16;
    if (data.size() > INT_MAX - 2 * kBlock) {
        return {};
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context) {
        return {};
    }
    // The IV is not carried in the output, so both directions must use this same value. Another
    // one would garble the first block of each value already stored.
    const std::array<unsigned char, kBlock> iv{};
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                          encrypt ? 1 : 0) != 1) {
        return {};
    }
    // One spare block is enough for both directions: encryption adds at most 16 bytes, and OpenSSL
    // may need that much room while decrypting.
    QByteArray out(static_cast<qsizetype>(data.size()) + kBlock, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1) {
        return {};
    }
    int finalWritten = 0;
    // Writes the padded last block, or checks and strips the padding on decryption. A wrong key
    // usually fails here, though the padding can come out valid by chance.
    if (EVP_CipherFinal_ex(context.get(), outBytes + written, &finalWritten) != 1) {
        return {};
    }
    // The buffer was not initialised, so it is cut to the bytes really written.
    out.resize(written + finalWritten);
    // An empty result must still read as success, so never hand back a null array here.
    if (out.isNull()) {
        out = QByteArray("");
    }
    return out;
}

// Gives the installed key to makeIt and unmakeIt. The log line appears once, but the error is set
// on each failing call, so every caller learns the cause.
bool requireKey(Key& key, QBError* error) {
    if (currentKey(key)) {
        return true;
    }
    // A missing deployment setting is one problem, not one per row: say it once.
    if (!g_loggedMissingKey.exchange(true)) {
        QB_LOG_ERROR("app",
                     "No stored-password key is configured; passwords kept in the database by "
                     "earlier installations cannot be read");
    }
    setError(error, QBRUKM::NoKey, QStringLiteral("No stored-password key is configured"));
    return false;
}

}  // namespace

bool QBRUKM::setStoredPasswordKey(const QByteArray& key, QBError* error) {
    StoredKey& stored = storedKey();
    if (key.isEmpty()) {
        std::lock_guard lock(stored.mutex);
        // Unlike a plain memset, OPENSSL_cleanse is not dropped by the optimiser when the bytes
        // are not read again.
        OPENSSL_cleanse(stored.bytes.data(), stored.bytes.size());
        stored.present = false;
        // Missing from now on: the next read that needs the key says so again, once.
        g_loggedMissingKey = false;
        return true;
    }
    // Checked before the lock is taken and before anything is written, so a refused key leaves the
    // installed one in place. The exact length also lets the copy below fill the whole array.
    if (key.size() != kKeyLength || !isPrintableAscii(key)) {
        QB_LOG_ERROR("app", "Refused a stored-password key that is not {} printable characters",
                     kKeyLength);
        setError(error, BadKey,
                 QStringLiteral("The stored-password key must be %1 printable ASCII characters")
                     .arg(kKeyLength));
        return false;
    }
    std::lock_guard lock(stored.mutex);
    std::copy(key.begin(), key.end(), stored.bytes.begin());
    stored.present = true;
    return true;
}

bool QBRUKM::hasStoredPasswordKey() {
    Key key;
    const bool present = currentKey(key);
    OPENSSL_cleanse(key.data(), key.size());
    return present;
}

// A null text returns before the key is needed and sets no error. An empty text is still
// enciphered: one block of padding, 16 bytes, which makes 24 Base64 characters.
QString QBRUKM::makeIt(const QString& text, QBError* error) {
    if (text.isNull()) {
        return {};
    }
    Key key;
    if (!requireKey(key, error)) {
        return {};
    }
    const QByteArray cipher = aes256(text.toUtf8(), key, true);
    OPENSSL_cleanse(key.data(), key.size());
    if (cipher.isNull()) {
        setError(error, EncryptFailed, QStringLiteral("The password could not be enciphered"));
        return {};
    }
    return QString::fromLatin1(cipher.toBase64());
}

// Undoes makeIt in reverse order: Base64, cipher, UTF-8. Each step has its own error code, and a
// null input gives a null result without touching the error.
QString QBRUKM::unmakeIt(const QString& stored, QBError* error) {
    if (stored.isNull()) {
        return {};
    }
    Key key;
    if (!requireKey(key, error)) {
        return {};
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into "?", which strict decoding refuses anyway.
    if (!decoded || stored.size() % 4 != 0) {
        OPENSSL_cleanse(key.data(), key.size());
        setError(error, Undecodable, QStringLiteral("The stored password is not valid Base64"));
        return {};
    }
    const QByteArray clear = aes256(*decoded, key, false);
    OPENSSL_cleanse(key.data(), key.size());
    if (clear.isNull()) {
        setError(error, DecryptFailed, QStringLiteral("The stored password does not decrypt"));
        return {};
    }
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // kept for a next chunk that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result is turned into a QString, so hasError may be asked only
    // after this line.
    QString text = decoder.decode(clear);
    if (decoder.hasError()) {
        setError(error, NotText, QStringLiteral("The stored password is not text"));
        return {};
    }
    // Null is the failure value, so a password that decrypts to nothing is returned as an empty,
    // non-null text.
    if (text.isNull()) {
        text = QStringLiteral("");
    }
    return text;
}

// Works with the caller's key alone and needs no installed one. AES256DecryptData with the same
// key text restores the data.
QByteArray QBRUKM::AES256EncryptData(const QByteArray& data, const QString& key) {
    Key bytes;
    if (!keyFromText(key, bytes)) {
        return {};
    }
    return aes256(data, bytes, true);
}

QByteArray QBRUKM::AES256DecryptData(const QByteArray& data, const QString& key) {
    Key bytes;
    if (!keyFromText(key, bytes)) {
        return {};
    }
    return aes256(data, bytes, false);
}

QString QBRUKM::macSignWithText(const QString& text, const QString& secretKey) {
    const QByteArray data = text.toUtf8();
    const QByteArray key = secretKey.toUtf8();
    // The buffer fits the largest digest OpenSSL has; length tells how much is used. SHA-1 fills
    // 20 bytes, which become 28 Base64 characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()),
              static_cast<size_t>(data.size()), digest.data(), &length)) {
        return {};
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(length))
            .toBase64());
}

QString QBRUKM::sha1HashString(const QString& text) {
    return QBData::sha1(text.toUtf8());
}
