#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tellwick {

// A pending task's handle. Cancelling is safe from any thread; a cancelled task never starts
// (one that has already started runs to its end).
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The main thread as the core sees it. The application runs it on the Qt event loop; tests
// run it by hand on virtual time (ManualMainExecutor).
class MainExecutor {
  public:
    using Task = std::function<void()>;

    virtual ~MainExecutor() = default;

    // Runs the task on the main thread, after the tasks already posted.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread once the delay has passed, unless cancelled first.
    virtual TaskHandle postAfter(std::chrono::milliseconds delay, Task task) = 0;
};

}  // namespace tellwick
