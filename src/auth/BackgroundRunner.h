#pragma once

#include <functional>

namespace tellwick {

// Runs a blocking task away from the main thread. Tests pass a queue they drain by hand.
using BackgroundRunner = std::function<void(std::function<void()>)>;

// Each task on a thread of its own, detached: tasks own what they use and reach their models
// only through weak handles, so nothing waits for them at quit.
BackgroundRunner threadPerTaskRunner();

}  // namespace tellwick
