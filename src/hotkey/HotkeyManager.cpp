#include "hotkey/HotkeyManager.h"

#include <mutex>
#include <stop_token>

#include "foundation/Log.h"
#include "foundation/SessionThreads.h"
#include "hotkey/ModifierKeyDetector.h"

namespace tellwick {

namespace {

// What one installed tap works with; touched only on its loop's thread.
struct TapSession {
    explicit TapSession(std::uint64_t mask) : detector(mask) {}
    ModifierKeyDetector detector;
    KeyboardTap* eventTap = nullptr;
};

}  // namespace

class HotkeyManager::Core {
  public:
    Core(ModifierHotkey hotkey, Handler handler, std::shared_ptr<KeyboardTapPlatform> platform,
         std::shared_ptr<WakeNotifier> wakeNotifier, UptimeClock clock)
        : handler_(std::move(handler)),
          platform_(std::move(platform)),
          wakeNotifier_(std::move(wakeNotifier)),
          clock_(std::move(clock)),
          wantedKey_(hotkey) {}

    void start() {
        if (!platform_->preflightListenEventAccess()) {
            Log::hotkey().error("Input Monitoring not granted; requesting access");
            platform_->requestListenEventAccess();
            handler_(HotkeyEvent::permissionLost());
            return;
        }
        {
            std::lock_guard lock(mutex_);
            startTapThreadLocked();
        }
        if (!wakeNotifier_) return;
        // Dropped first at shutdown, and a dropped observer is never running: `this` outlives it.
        wakeObserver_ = wakeNotifier_->observeDidWake([this] { handleWake(); });
    }

    void rebind(ModifierHotkey hotkey) {
        std::shared_ptr<TapRunLoop> loop;
        std::shared_ptr<TapSession> session;
        {
            std::lock_guard lock(mutex_);
            // Kept even while no tap runs, so that a tap installed later watches this key.
            wantedKey_ = hotkey;
            loop = tapRunLoop_;
            session = session_;
        }
        if (!loop) return;
        loop->perform([session, hotkey] {
            session->detector = ModifierKeyDetector(deviceFlagMask(hotkey));
            Log::hotkey().info("Hotkey rebound to {}", rawValue(hotkey));
        });
    }

    void shutdown() {
        // First the wake observer, so no new tap thread can start.
        wakeObserver_.reset();
        tapThreads_.stop();
    }

  private:
    void startTapThreadLocked() {
        installing_ = true;
        std::shared_ptr<TapRunLoop> loop = platform_->makeRunLoop();
        // Stopping the loop ends its wait for the display; a tap thread stops only at shutdown.
        // The wake holds the loop weakly, so that it goes with its thread.
        tapThreads_.start([this, loop](std::stop_token stop) { runTapThread(loop, stop); },
                          [weak = std::weak_ptr<TapRunLoop>(loop)] {
                              if (auto running = weak.lock()) running->stop();
                          });
    }

    void runTapThread(const std::shared_ptr<TapRunLoop>& loop, std::stop_token stop) {
        auto session = std::make_shared<TapSession>(0);
        TapSession* raw = session.get();
        session->eventTap =
            loop->installTap([this, raw](std::uint64_t flags) { handleFlagsChanged(*raw, flags); });
        if (!session->eventTap) {
            Log::hotkey().error("{}", loop->installFailure());
            {
                std::lock_guard lock(mutex_);
                installing_ = false;
            }
            handler_(HotkeyEvent::registrationFailed());
            return;
        }
        Log::hotkey().info("Event tap installed (flagsChanged, listen-only)");
        {
            std::lock_guard lock(mutex_);
            // Read under the same lock that rebind() writes it with: a rebind either lands here
            // or is performed on the published loop.
            session->detector = ModifierKeyDetector(deviceFlagMask(wantedKey_));
            installing_ = false;
            if (stop.stop_requested()) return;
            tapRunLoop_ = loop;
            session_ = session;
        }
        loop->run();

        bool lost = false;
        {
            std::lock_guard lock(mutex_);
            // Only shutdown stops the loop; a loop that ended by itself lost its display.
            lost = !stop.stop_requested();
            if (tapRunLoop_ == loop) {
                tapRunLoop_.reset();
                session_.reset();
            }
        }
        if (!lost) return;
        // Without a word the hotkey would just stop working. The next wake tries a new tap.
        Log::hotkey().error("Event tap lost its connection to the X server; the hotkey no longer works");
        handler_(HotkeyEvent::registrationFailed());
    }

    void handleFlagsChanged(TapSession& session, std::uint64_t flags) {
        const double timestamp = clock_();
        switch (session.detector.transition(flags)) {
            case ModifierKeyDetector::Transition::pressed:
                handler_(HotkeyEvent::hotkeyDown(timestamp));
                break;
            case ModifierKeyDetector::Transition::released:
                handler_(HotkeyEvent::hotkeyUp(timestamp));
                break;
            case ModifierKeyDetector::Transition::none:
                break;
        }
    }

    void handleWake() {
        std::shared_ptr<TapRunLoop> loop;
        std::shared_ptr<TapSession> session;
        {
            std::lock_guard lock(mutex_);
            if (!tapRunLoop_) {
                // A second tap while the first is still being installed would share the key
                // state and report every press twice.
                if (!installing_) startTapThreadLocked();
                return;
            }
            loop = tapRunLoop_;
            session = session_;
        }
        loop->perform([session] {
            session->eventTap->enable();
            Log::hotkey().info("Re-armed event tap after wake");
        });
    }

    const Handler handler_;
    const std::shared_ptr<KeyboardTapPlatform> platform_;
    const std::shared_ptr<WakeNotifier> wakeNotifier_;
    const UptimeClock clock_;
    Subscription wakeObserver_;  // main thread

    std::mutex mutex_;
    ModifierHotkey wantedKey_;
    std::shared_ptr<TapRunLoop> tapRunLoop_;
    std::shared_ptr<TapSession> session_;
    bool installing_ = false;
    SessionThreads tapThreads_{{.name = "tellwick-hotkey"}};  // last: joined before the fields above go
};

HotkeyManager::HotkeyManager(ModifierHotkey hotkey, Handler handler,
                             std::shared_ptr<KeyboardTapPlatform> platform,
                             std::shared_ptr<WakeNotifier> wakeNotifier, UptimeClock clock)
    : core_(std::make_unique<Core>(hotkey, std::move(handler), std::move(platform), std::move(wakeNotifier),
                                   std::move(clock))) {}

HotkeyManager::~HotkeyManager() {
    core_->shutdown();
}

void HotkeyManager::start() {
    core_->start();
}
void HotkeyManager::rebind(ModifierHotkey hotkey) {
    core_->rebind(hotkey);
}

}  // namespace tellwick
