#pragma once

#include <memory>
#include <optional>

#include "app/AppMenu.h"
#include "app/ComponentFactory.h"
#include "app/CorrectionLoop.h"
#include "app/DictionaryCache.h"
#include "app/Housekeeping.h"
#include "app/InjectionStrategyBox.h"
#include "app/UpdateCommand.h"
#include "app/UserAlerts.h"
#include "auth/AuthCoordinator.h"
#include "auth/SupabaseTokenProvider.h"
#include "foundation/VoicedSessionWiring.h"
#include "store/LocalStore.h"

namespace tellwick {

// What the core is built of: the components launch makes through the factory and the parts beside
// the dictation. AppCore owns it and alone sets its members; the press routing, the session's
// events, the menu and the quit use the components through it on the main thread, so each of them
// sees a component as soon as launch (or the store's opening) has made it.
struct AppComponents {
    std::shared_ptr<ComponentFactory> factory;

    // Each absent until launch made it.
    std::unique_ptr<StatusMenu> statusMenu;
    std::unique_ptr<IndicatorPort> indicator;
    std::unique_ptr<UpdateCommand> updater;
    std::shared_ptr<SupabaseTokenProvider> authProvider;
    std::shared_ptr<AuthCoordinator> authCoordinator;
    std::shared_ptr<SpeechRecognizer> asr;
    std::shared_ptr<VoicedSessionWiring> voicedWiring;
    std::shared_ptr<CleanupClient> cleanup;
    std::shared_ptr<AXValueReading> valueReader;
    std::shared_ptr<Injector> injector;
    std::shared_ptr<InjectionStrategyBox> injectionStrategy = std::make_shared<InjectionStrategyBox>();
    std::unique_ptr<AudioCapture> audio;
    std::unique_ptr<HotkeySource> hotkey;
    // Absent until the store has opened in the background.
    std::optional<LocalStore> store;

    // The parts beside the dictation, made with the core (`alerts` at launch).
    std::shared_ptr<DictionaryCache> dictionary;
    std::shared_ptr<CorrectionLoop> corrections;
    std::shared_ptr<Housekeeping> housekeeping;
    std::shared_ptr<UserAlerts> alerts;
};

}  // namespace tellwick
