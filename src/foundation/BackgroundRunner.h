#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tellwick {

// Runs blocking work away from the main thread (a keyring call, an injection, a
// correction observation). Jobs get a stop token that is requested when the runner stops.
class BackgroundRunner {
  public:
    enum class Priority { utility, userInitiated };
    using Job = std::function<void(std::stop_token)>;

    virtual ~BackgroundRunner() = default;
    virtual void run(Priority priority, Job job) = 0;
    void run(Job job) { run(Priority::utility, std::move(job)); }
};

// A fixed set of owned threads sharing one queue; user-initiated jobs go before utility ones.
// Destruction requests stop, drops the jobs not started and joins every thread.
class ThreadPoolRunner final : public BackgroundRunner {
  public:
    struct Options {
        std::size_t threads = 4;
        // The name its threads show in tools (Linux keeps 15 bytes); none when empty.
        std::string name;
    };
    explicit ThreadPoolRunner(std::size_t threads = 4) : ThreadPoolRunner(Options{.threads = threads}) {}
    explicit ThreadPoolRunner(Options options);
    ~ThreadPoolRunner() override;
    using BackgroundRunner::run;
    void run(Priority priority, Job job) override;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// A runner driven by the test: jobs wait until runAll()/runNext() runs them on the calling thread.
class ManualBackgroundRunner final : public BackgroundRunner {
  public:
    using BackgroundRunner::run;
    void run(Priority priority, Job job) override;
    // Runs queued jobs (and jobs they queue) until none is left. Returns how many ran.
    std::size_t runAll();
    bool runNext();
    std::size_t pendingCount() const;
    // Requested for every job run after it: a runner that is shutting down.
    void requestStop() { stop_.request_stop(); }

  private:
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    std::stop_source stop_;
};

}  // namespace tellwick
