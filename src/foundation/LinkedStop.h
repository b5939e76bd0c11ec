#pragma once

#include <stop_token>
#include <utility>

namespace tellwick {

// Joins a stop request (a runner's, a caller's) to a task's own stop source for as long as the link
// lives, so the task ends on either.
class LinkedStop {
  public:
    LinkedStop(std::stop_token runner, std::stop_source task)
        : task_(std::move(task)), link_(std::move(runner), RequestStop{&task_}) {}
    LinkedStop(const LinkedStop&) = delete;
    LinkedStop& operator=(const LinkedStop&) = delete;

  private:
    struct RequestStop {
        std::stop_source* task;
        void operator()() const { task->request_stop(); }
    };
    std::stop_source task_;  // before the link: the link may fire as soon as it exists
    std::stop_callback<RequestStop> link_;
};

}  // namespace tellwick
