#pragma once

#include <functional>
#include <memory>

#include "app/AppMenu.h"
#include "app/UpdateCommand.h"
#include "audio/AudioCapture.h"
#include "audio/AudioCaptureEngine.h"
#include "auth/SessionStorage.h"
#include "auth/SupabaseAuthAPI.h"
#include "cleanup/CleanupClient.h"
#include "foundation/AccessTokenProvider.h"
#include "foundation/ModifierHotkey.h"
#include "foundation/Sleeper.h"
#include "hotkey/HotkeyEvent.h"
#include "hotkey/HotkeySource.h"
#include "indicator/IndicatorPort.h"
#include "injector/AXValueReading.h"
#include "injector/InjectionReport.h"
#include "injector/Injector.h"
#include "recognition/ASREvent.h"
#include "recognition/SpeechRecognizer.h"
#include "store/LocalStore.h"

namespace tellwick {

// Seam for the shell: makes the real components, once each, in the order AppCore::launch asks for
// them. Every method but openStore runs on the main thread. Callbacks handed in hold the core
// weakly and may be called on any thread; the factory only passes them to the component.
class ComponentFactory {
  public:
    virtual ~ComponentFactory() = default;

    virtual std::unique_ptr<StatusMenu> makeStatusMenu() = 0;
    virtual std::unique_ptr<IndicatorPort> makeIndicator() = 0;
    // May return none.
    virtual std::unique_ptr<UpdateCommand> makeUpdater() = 0;
    // The authentication service client and the secret storage of the session; the core builds
    // the token provider (refresh skew 60 s) and the sign-in coordinator over them.
    virtual std::shared_ptr<SupabaseAuthAPI> makeAuthAPI() = 0;
    virtual std::shared_ptr<SessionStorage> makeSessionStorage() = 0;
    // `tokens` lives as long as the core.
    virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(AccessTokenProvider& tokens,
                                                             std::function<void(ASREvent)> onEvent) = 0;
    virtual std::shared_ptr<CleanupClient> makeCleanupClient(AccessTokenProvider& tokens) = 0;
    // The accessibility reader: the session names the frontmost application with it and the
    // correction observer reads the field back. The injection chain uses the same reader, so the
    // three agree on what the frontmost application is.
    virtual std::shared_ptr<AXValueReading> valueReader() = 0;
    // The injection chain (200 ms settle delay); `report` goes to it unchanged.
    virtual std::shared_ptr<Injector> makeInjector(std::function<void(const InjectionReport&)> report) = 0;
    virtual std::unique_ptr<AudioCapture> makeAudio(AudioCaptureEngine::Callbacks callbacks) = 0;
    virtual std::unique_ptr<HotkeySource> makeHotkey(ModifierHotkey hotkey,
                                                     std::function<void(const HotkeyEvent&)> handler) = 0;
    // The waits of the correction observer.
    virtual std::shared_ptr<Sleeper> sleeper() = 0;
    // The clock the quit's bound on the store's queued writes is measured on: real time unless a
    // factory gives its own.
    virtual std::shared_ptr<Sleeper> quitClock() { return std::make_shared<SystemSleeper>(); }
    // Opens (creating and migrating) the local store. Blocking: called off the main thread.
    // Throws on failure.
    virtual LocalStore openStore() = 0;
    // On the main thread, just before the process ends without tearing anything down: hands on
    // what must outlive Tellwick (the clipboard contents it serves), bounded.
    virtual void finishBeforeEnd() = 0;
};

}  // namespace tellwick
