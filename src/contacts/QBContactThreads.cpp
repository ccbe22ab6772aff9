/*
 * Passes each call straight on to the shared pool and main-thread helpers, moving any closure
 * along; what these calls guarantee about threads and order is therefore decided there, not here.
 */
#include "contacts/QBContactThreads.h"

#include "foundation/QBBackground.h"
#include "foundation/QBMainThread.h"

namespace QBContactThreads {

void startOnPool(std::function<void()> work) {
    QBBackground::startOnPool(std::move(work));
}

void runOnFreePoolThreadOrHere(std::function<void()> work) {
    QBBackground::runOnFreePoolThreadOrHere(std::move(work));
}

void releaseHandOver(const void* object) {
    QBMainThread::releaseHandOver(object);
}

void acquireHandOver(const void* object) {
    QBMainThread::acquireHandOver(object);
}

void runOnMain(std::function<void()> work) {
    QBMainThread::runOnMain(std::move(work));
}

}  // namespace QBContactThreads
