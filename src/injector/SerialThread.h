#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tellwick {

// One thread that runs jobs in order, for libraries that must always be called from the same
// thread. `call` blocks the caller until its job has run there.
class SerialThread {
  public:
    explicit SerialThread(std::function<void()> onStart = {});
    ~SerialThread();
    SerialThread(const SerialThread&) = delete;
    SerialThread& operator=(const SerialThread&) = delete;

    template <typename F>
    std::invoke_result_t<F> call(F&& job) {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> task(std::forward<F>(job));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

  private:
    void post(std::function<void()> job);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread thread_;
};

}  // namespace tellwick
