// A program whose thread uses OpenSSL and ends only after main has returned, in an exit handler
// that runs after any the crypto library registered: as Qt's HTTP thread may end when its
// network access manager stopped waiting for it. Run sanitized, it must end without a leak.
// With --default-start OpenSSL starts as it does by default (the case that lost the thread's
// state).
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/QBOpenSSLLifetime.h"

namespace {

std::mutex gMutex;
std::condition_variable gWake;
bool gEnd = false;
std::thread gThread;

void endLateThread() {
    {
        std::lock_guard lock(gMutex);
        gEnd = true;
    }
    gWake.notify_all();
    gThread.join();
}

}  // namespace

int main(int argc, char** argv) {
    // Registered before the crypto library starts, so it runs after the library's own handler.
    std::atexit(endLateThread);
    if (argc < 2 || std::strcmp(argv[1], "--default-start") != 0) {
        QBOpenSSLLifetime::startWithoutExitCleanup();
    }
    OPENSSL_init_crypto(0, nullptr);  // as Qt's TLS support starts it
    std::mutex started;
    std::condition_variable ready;
    bool used = false;
    gThread = std::thread([&] {
        ERR_clear_error();  // makes this thread's error queue
        {
            std::lock_guard lock(started);
            used = true;
        }
        ready.notify_all();
        std::unique_lock lock(gMutex);
        gWake.wait(lock, [] { return gEnd; });
    });
    std::unique_lock lock(started);
    ready.wait(lock, [&] { return used; });
    return 0;
}
