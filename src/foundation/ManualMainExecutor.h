#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/MainExecutor.h"

namespace tellwick {

// A main thread driven by the test: tasks run only inside runPending()/advance(), in order of
// due time and then of posting, on the calling thread. post() may be called from any thread.
class ManualMainExecutor final : public MainExecutor {
  public:
    void post(Task task) override;
    TaskHandle postAfter(std::chrono::milliseconds delay, Task task) override;

    // Runs every task that is due now, including tasks that those tasks post for now.
    // Returns how many ran.
    std::size_t runPending();
    // Moves virtual time forward step by step, running each task at its due time.
    std::size_t advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const;
    // Tasks not yet run and not cancelled.
    std::size_t pendingCount() const;

  private:
    struct Entry {
        Task task;
        TaskHandle handle;
    };
    // Pops the first task due at or before `until`, or nothing.
    bool popDue(std::chrono::milliseconds until, Entry& out);

    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextSeq_ = 0;
    std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, Entry> queue_;
};

}  // namespace tellwick
