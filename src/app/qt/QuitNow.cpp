#include "app/qt/QuitNow.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/Log.h"

namespace tellwick {

void flushLogs() {
    for (auto* category : {&Log::app, &Log::hotkey, &Log::audio, &Log::asr, &Log::cleanup, &Log::injector,
                           &Log::indicator, &Log::store}) {
        category().flush();
    }
    std::fflush(nullptr);
}

void quitNow() {
    flushLogs();
    // _Exit runs no destructors and no atexit handlers, which could wait on worker threads.
    std::_Exit(0);
}

}  // namespace tellwick
