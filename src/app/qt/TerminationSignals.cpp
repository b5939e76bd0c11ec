#include "app/qt/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "foundation/Log.h"

namespace tellwick {

namespace {

// A signal handler is given no context: the pipe's write end is kept here, set only while a
// TerminationSignals exists. Lock-free, so the handler may read it.
constinit std::atomic<int> pipeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    const int fd = pipeWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal the main loop will read.
        [[maybe_unused]] const auto written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        default:
            return "a signal";
    }
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::app().error(
            "SIGTERM, SIGHUP and SIGINT will end Tellwick without finishing its writes: no pipe "
            "for them (errno {})",
            errno);
        return;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    pipeWriteEnd.store(writeEnd_);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readSignals(); });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere carry on; the next of the same signal is not caught.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
    if (readEnd_ < 0) return;
    for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &previous_[i], nullptr);
    pipeWriteEnd.store(-1);
    notifier_.reset();
    ::close(writeEnd_);
    ::close(readEnd_);
}

void TerminationSignals::readSignals() {
    unsigned char number = 0;
    while (::read(readEnd_, &number, 1) == 1) {
        Log::app().info("{} received: quitting", signalName(number));
        if (onSignal_) onSignal_(number);
    }
}

}  // namespace tellwick
