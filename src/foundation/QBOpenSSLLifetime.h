#pragma once

// How long the crypto library's per-thread state lives. By default OpenSSL tears itself down in
// an exit handler, and from then on a thread that ends no longer frees its own state (its error
// queue, 904 bytes). Qt's network access manager ends its HTTP thread on its own time (it waits
// 5 s, then lets it finish later), so on a slow machine that thread can end after the exit
// handler and its state is lost. Started this way, OpenSSL keeps its process-wide state until
// the process ends and every thread frees its own state when it ends, however late.
namespace QBOpenSSLLifetime {

// Call first in main, before anything (Qt's TLS support included) uses OpenSSL.
void startWithoutExitCleanup();

}  // namespace QBOpenSSLLifetime
