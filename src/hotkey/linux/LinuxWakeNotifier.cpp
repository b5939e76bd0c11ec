/*
 * Subscribes to logind's PrepareForSleep signal on the system bus and calls the handler each time
 * the signal carries false, which is after a wake. Watcher::open connects to the bus, adds the
 * match and starts one thread. That thread's loop drains the bus with sd_bus_process, then polls
 * the bus descriptor beside an eventfd, so the handler runs inside that processing, on this
 * thread. Stopping writes to the eventfd so poll returns at once. The destructor joins the thread
 * before it drops the match slot and the bus, which the loop uses.
 */
#include "hotkey/linux/LinuxWakeNotifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "foundation/SessionThreads.h"

namespace tellwick {

namespace {

struct BusCloser {
    // Flushes queued outgoing messages before closing the connection and dropping the reference.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

// Turns sd-bus's absolute deadline, in CLOCK_MONOTONIC microseconds, into poll's relative
// milliseconds; no deadline gives -1, wait without limit. The remainder rounds up so poll does not
// return just short of the deadline: 1500 us left gives (1500 + 999) / 1000 = 2 ms.
int timeoutMs(sd_bus* bus) {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) <= 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    // A deadline already passed polls without waiting, so the loop processes the bus again at
    // once.
    if (until <= nowUs) return 0;
    return static_cast<int>((until - nowUs + 999) / 1000);
}

// Owns the bus connection and the thread that listens on it; dropping it ends both.
class Watcher {
  public:
    static std::shared_ptr<Watcher> open(std::function<void()> handler) {
        sd_bus* raw = nullptr;
        // No system bus: nullptr, and observeDidWake then hands back a subscription holding
        // nothing.
        if (sd_bus_open_system(&raw) < 0) return nullptr;
        auto watcher = std::make_shared<Watcher>(std::unique_ptr<sd_bus, BusCloser>(raw), std::move(handler));
        // A failed eventfd or match returns nullptr before any thread is started, and the watcher
        // is dropped here.
        if (!watcher->subscribe()) return nullptr;
        // The stop token cannot reach poll(): the eventfd beside the bus does.
        watcher->thread_.start([self = watcher.get()](std::stop_token stop) { self->run(stop); },
                               [self = watcher.get()] { self->ringStop(); });
        return watcher;
    }

    Watcher(std::unique_ptr<sd_bus, BusCloser> bus, std::function<void()> handler)
        : bus_(std::move(bus)),
          handler_(std::move(handler)),
          stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // The thread goes first, because it reads the bus and the slot until it is joined.
    ~Watcher() {
        thread_.stop();
        slot_.reset();
        bus_.reset();
        if (stopFd_ >= 0) close(stopFd_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

  private:
    bool subscribe() {
        if (stopFd_ < 0) return false;
        sd_bus_slot* slot = nullptr;
        // Only logind itself may say so: the sender is checked by the bus.
        const int added = sd_bus_match_signal(bus_.get(), &slot, "org.freedesktop.login1",
                                              "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                              "PrepareForSleep", &Watcher::onPrepareForSleep, this);
        slot_.reset(slot);
        return added >= 0;
    }

    // Runs inside sd_bus_process on the watcher thread. A message whose boolean cannot be read is
    // ignored, and so is true, which announces going to sleep.
    static int onPrepareForSleep(sd_bus_message* message, void* user, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        if (!sleeping) static_cast<Watcher*>(user)->handler_();
        return 0;
    }

    // Bumps the eventfd counter so the poll in run() sees POLLIN and the loop rechecks its stop
    // token; a failed write is ignored.
    void ringStop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            int processed = 0;
            // Drains every queued message before sleeping; the stop check here keeps a burst of
            // messages from holding off shutdown.
            while ((processed = sd_bus_process(bus_.get(), nullptr)) > 0 && !stop.stop_requested()) {
            }
            if (processed < 0) return;  // the bus went away
            const int events = sd_bus_get_events(bus_.get());
            if (events < 0) return;
            std::array<pollfd, 2> fds{
                {{sd_bus_get_fd(bus_.get()), static_cast<short>(events), 0}, {stopFd_, POLLIN, 0}}};
            poll(fds.data(), fds.size(), timeoutMs(bus_.get()));
        }
    }

    std::unique_ptr<sd_bus, BusCloser> bus_;
    std::unique_ptr<sd_bus_slot, SlotCloser> slot_;
    std::function<void()> handler_;
    int stopFd_;
    SessionThreads thread_{{.name = "tellwick-wake"}};  // one session: the bus watch
};

}  // namespace

// Each call opens its own bus connection and thread for this one handler.
Subscription LinuxWakeNotifier::observeDidWake(std::function<void()> handler) {
    return Subscription(Watcher::open(std::move(handler)));
}

}  // namespace tellwick
