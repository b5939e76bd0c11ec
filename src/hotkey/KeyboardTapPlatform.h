#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tellwick {

// A listen-only tap that reports the keyboard's modifier flags word; used on its loop's thread only.
class KeyboardTap {
  public:
    virtual ~KeyboardTap() = default;
    // Makes sure events flow again after the machine slept; reports a flags word that changed
    // meanwhile as it would report any other.
    virtual void enable() = 0;
};

// The loop of the thread that serves a tap.
class TapRunLoop {
  public:
    using FlagsHandler = std::function<void(std::uint64_t flags)>;

    virtual ~TapRunLoop() = default;
    // On the loop's thread, before run(): a tap whose flags changes reach the handler on this
    // thread, or nothing when the tap cannot be created. The loop owns the tap.
    virtual KeyboardTap* installTap(FlagsHandler onFlagsChanged) = 0;
    // After installTap gave nothing: the log line that says why.
    virtual std::string installFailure() const { return "XISelectEvents failed (Input Monitoring?)"; }
    // Serves the tap and performed blocks until stop(), or until the tap's connection to the
    // desktop is lost (then it returns by itself).
    virtual void run() = 0;
    // Runs the block on the loop's thread at its next pass; callable from any thread.
    virtual void perform(std::function<void()> block) = 0;
    // Ends run(); blocks not yet run are dropped. Callable from any thread.
    virtual void stop() = 0;
};

// What the hotkey needs from the desktop.
class KeyboardTapPlatform {
  public:
    virtual ~KeyboardTapPlatform() = default;
    // Whether global key events can be watched in this session; asks nobody.
    virtual bool preflightListenEventAccess() = 0;
    // Asks for that access where the desktop has a way to.
    virtual void requestListenEventAccess() = 0;
    // The loop for a new tap's thread, made before that thread starts: it can be stopped from
    // the start. The tap is installed and served on that thread.
    virtual std::shared_ptr<TapRunLoop> makeRunLoop() = 0;
};

}  // namespace tellwick
