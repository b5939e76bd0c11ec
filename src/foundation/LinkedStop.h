#pragma once

#include <functional>
#include <stop_token>

namespace tellwick {

// Joins a stop request (a runner's, a caller's) to a task's own stop source for as long as the link
// lives, so the task ends on either.
struct LinkedStop {
    LinkedStop(std::stop_token runner, std::stop_source task)
        : link(runner, [task]() mutable { task.request_stop(); }) {}
    std::stop_callback<std::function<void()>> link;
};

}  // namespace tellwick
