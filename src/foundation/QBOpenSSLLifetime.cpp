/*
 * Starts OpenSSL without the exit handler that would clean it up.
 */
#include "foundation/QBOpenSSLLifetime.h"

#include <openssl/crypto.h>

namespace QBOpenSSLLifetime {

void startWithoutExitCleanup() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace QBOpenSSLLifetime
