/*
 * Runs the tap thread's loop: other threads queue blocks under the mutex and bump the eventfd, and
 * run() takes the whole queue, runs it unlocked, lets the tap dispatch X events, then sleeps in
 * poll() on the eventfd and the X connection. tap_ is read without the lock, so installTap() has
 * to run on the loop thread before run(). Once stop() sets the flag, the next pass returns before
 * taking the queue, so blocks still queued then never run.
 */
#include "hotkey/linux/X11TapRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace tellwick {

// A failed eventfd leaves eventFd_ negative, and installTap() then opens no tap; non-blocking
// keeps takeWakeups() from stalling on an empty counter.
X11TapRunLoop::X11TapRunLoop() : eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11TapRunLoop::~X11TapRunLoop() {
    if (eventFd_ >= 0) close(eventFd_);
}

KeyboardTap* X11TapRunLoop::installTap(FlagsHandler onFlagsChanged) {
    if (eventFd_ < 0) {
        installFailure_ = "eventfd failed; no event tap";
        return nullptr;
    }
    tap_ = X11KeyboardTap::open(std::move(onFlagsChanged), installFailure_);
    return tap_.get();
}

void X11TapRunLoop::run() {
    for (;;) {
        // Swapping the queue out lets the blocks run without the mutex held, so a block may itself
        // call perform() or stop().
        std::deque<std::function<void()>> blocks;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            blocks.swap(blocks_);
        }
        for (auto& block : blocks) block();
        // Events that Xlib already read into its queue (during a block, say) never wake poll().
        if (tap_) tap_->dispatch();
        // The server went away: nothing is left to listen to.
        if (tap_ && tap_->fileDescriptor() < 0) return;

        // The eventfd is always fds[0]; with no tap the second descriptor is -1, which poll()
        // skips.
        std::array<pollfd, 2> fds{{{eventFd_, POLLIN, 0}, {tap_ ? tap_->fileDescriptor() : -1, POLLIN, 0}}};
        // An interrupted poll just starts another pass; any other error ends the loop.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) takeWakeups();
    }
}

void X11TapRunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake();
}

void X11TapRunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake();
}

void X11TapRunLoop::wake() {
    const std::uint64_t one = 1;
    // The eventfd adds writes to its counter, so several wakes before a read give a single POLLIN.
    [[maybe_unused]] const ssize_t written = write(eventFd_, &one, sizeof one);
}

void X11TapRunLoop::takeWakeups() {
    std::uint64_t count = 0;
    // One read returns the summed counter and resets it to zero, clearing every pending wake at
    // once.
    [[maybe_unused]] const ssize_t taken = read(eventFd_, &count, sizeof count);
}

}  // namespace tellwick
