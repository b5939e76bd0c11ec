#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace tellwick {

class XServerPresence;

// Ends the process at once with `status` after flushing every log category. Nothing is torn down:
// no capture, key tap, recognition or network thread is joined, so none of them can hold up the
// quit, and no logger is destroyed under a thread still writing to it.
[[noreturn]] void quitNow(int status = 0);

// Writes out what the log categories hold; part of quitNow, usable alone.
void flushLogs();

// While one is held (by the running program, on the main thread, from before its first X
// connection), the process ends only through quitNow, once:
//  - Qt's "The X11 connection broke" (its xcb connection lost the server; Qt would call exit(1)
//    next) becomes one error log line, the work before the end, and status 1;
//  - so does a fatal message of Qt's (it would abort next, leaving a core) once the watched
//    server is gone: Qt's platform ends so when the server goes while it connects;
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
    // The X server went away: says so in the log, then ends with status 1. However many threads
    // notice the loss at once, one line is logged.
    [[noreturn]] void endAfterLosingTheServer(std::string_view detail);
    // No X server answered at the start: says so in the log, then ends with status 1.
    [[noreturn]] void endWithoutTheServer(std::string_view detail);

    // A connection to the X server of the guard's own, kept while it is held: it tells failures
    // that do not say their cause apart from the server going away.
    void watchServer(std::unique_ptr<XServerPresence> server);
    // Whether the watched server has gone (waiting a moment for a dying one to close this
    // connection too); false while none is watched.
    bool serverGone() const;

    // Runs `makeApplication`, which makes Qt's application object and with it Qt's connection to
    // the X server. Qt sets that connection up from the server's replies without checking every
    // one, and a server gone half-way makes it fault on a reply that never came: such a fault on
    // this thread while the watched server is gone ends like any loss of the server.
    void setUpPlatform(const std::function<void()>& makeApplication);

  private:
    // Returns on the one thread that ends the process; another caller waits for that end.
    void takeTheEnd(int status);
    [[noreturn]] void finish(int status);

    std::thread::id mainThread_;
    std::function<void()> beforeEnd_;
    std::unique_ptr<XServerPresence> server_;
};

}  // namespace tellwick
