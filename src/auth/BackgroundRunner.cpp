/*
 * Gives each task its own new thread and detaches it immediately.
 */
#include "auth/BackgroundRunner.h"

#include <thread>

namespace tellwick {

BackgroundRunner threadPerTaskRunner() {
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

}  // namespace tellwick
