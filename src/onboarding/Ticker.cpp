/*
 * Runs a tick on the main executor every interval by posting one delayed task again after each
 * tick; the handle shares the repeat's cancelled flag, so cancelling it ends the chain.
 */
#include "onboarding/Ticker.h"

#include <atomic>
#include <memory>

namespace tellwick {

namespace {

struct Repeat : std::enable_shared_from_this<Repeat> {
    Repeat(MainExecutor& main, std::chrono::milliseconds interval, std::function<void()> tick)
        : main(main), interval(interval), tick(std::move(tick)) {}

    void schedule() {
        main.postAfter(interval, [self = shared_from_this()] {
            if (self->cancelled->load()) return;
            self->tick();
            // Checked again after the tick, so a tick that cancels its own handle posts no further
            // task.
            if (!self->cancelled->load()) self->schedule();
        });
    }

    MainExecutor& main;
    std::chrono::milliseconds interval;
    std::function<void()> tick;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

TaskHandle MainExecutorTicker::every(std::chrono::milliseconds interval, std::function<void()> tick) {
    auto repeat = std::make_shared<Repeat>(main_, interval, std::move(tick));
    repeat->schedule();
    return TaskHandle(repeat->cancelled);
}

}  // namespace tellwick
