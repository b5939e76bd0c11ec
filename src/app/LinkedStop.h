#pragma once

#include <functional>
#include <stop_token>

namespace tellwick {

// Joins a runner's stop request to a task's own stop source for as long as the job runs, so the
// task ends on either.
struct LinkedStop {
    LinkedStop(std::stop_token runner, std::stop_source task)
        : link(runner, [task]() mutable { task.request_stop(); }) {}
    std::stop_callback<std::function<void()>> link;
};

}  // namespace tellwick
