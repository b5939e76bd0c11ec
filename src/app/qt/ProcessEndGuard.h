#pragma once

#include <QtGlobal>
#include <functional>
#include <string_view>
#include <thread>

namespace tellwick {

// Ends the process at once with `status` after flushing every log category. Nothing is torn down:
// no capture, key tap, recognition or network thread is joined, so none of them can hold up the
// quit, and no logger is destroyed under a thread still writing to it.
[[noreturn]] void quitNow(int status = 0);

// Writes out what the log categories hold; part of quitNow, usable alone.
void flushLogs();

// While one is held (by the running program, on the main thread), the process ends only through
// quitNow, once:
//  - Qt's "The X11 connection broke" (its xcb connection lost the server; Qt would call exit(1)
//    next) becomes one error log line, the work before the end, and status 1;
//  - any other exit() (Xlib's default on a lost display nobody guards, say) ends the same way
//    instead of running static destructors while other threads still log.
class ProcessEndGuard {
  public:
    ProcessEndGuard();
    ~ProcessEndGuard();
    ProcessEndGuard(const ProcessEndGuard&) = delete;
    ProcessEndGuard& operator=(const ProcessEndGuard&) = delete;

    // Work to finish before an end, bounded by itself (the store's queued writes); it runs only
    // when the end happens on the main thread, where it may touch what the main thread owns.
    void setBeforeEnd(std::function<void()> beforeEnd);

    // Runs the work before the end (on the main thread), then quitNow(status). A second caller
    // waits for the first one's end.
    [[noreturn]] void end(int status);
    // The X server went away: says so in the log, then ends with status 1.
    [[noreturn]] void endAfterLosingTheServer(std::string_view detail);

  private:
    std::thread::id mainThread_;
    std::function<void()> beforeEnd_;
    QtMessageHandler previousQtHandler_ = nullptr;
};

}  // namespace tellwick
