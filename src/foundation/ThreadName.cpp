/*
 * Sets the thread name through pthreads, cutting it to 15 bytes.
 */
#include "foundation/ThreadName.h"

#include <pthread.h>

namespace tellwick {

void nameCurrentThread(const std::string& name) {
    if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tellwick
