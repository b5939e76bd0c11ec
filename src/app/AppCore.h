#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppComponents.h"
#include "app/AppEnvironment.h"
#include "app/AppMenu.h"
#include "app/ComponentFactory.h"
#include "app/CorrectionLoop.h"
#include "app/DictionaryCache.h"
#include "app/Housekeeping.h"
#include "app/MenuActions.h"
#include "app/PressRouting.h"
#include "app/QuitSequence.h"
#include "app/SessionEvents.h"
#include "app/UserAlerts.h"
#include "auth/AuthCoordinator.h"
#include "hotkey/HotkeyActivation.h"
#include "settings/SettingsCallbacks.h"
#include "store/LocalStore.h"

namespace tellwick {

// The application without its windows: builds every component at launch and wires each to the
// part that owns what happens to it. The hotkey's presses go to `PressRouting`, which starts and
// stops capture; each start makes a new `Dictation`, which runs the rest from the words to the
// inserted text and its log row. What recognition and the microphone report goes to
// `SessionEvents`, the menu to `MenuActions`, the end of the process to `QuitSequence`; the
// correction loop, the in-memory dictionary and the store's housekeeping are parts of their own.
// Answers the settings window. Confined to the main thread; every callback it hands out holds it
// weakly. Create it with create(), then launch() once.
class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    static std::shared_ptr<AppCore> create(AppEnvironment environment);
    explicit AppCore(AppEnvironment environment);  // use create()
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Builds every component through the factory, starts the hotkey, opens the store in the
    // background and presents onboarding when a permission is missing.
    void launch(std::shared_ptr<ComponentFactory> factory);

    // The session: what the hotkey delivers, and the end of its capture.
    void handleHotkeyEvent(const HotkeyEvent& event) { presses_.handleHotkeyEvent(event); }
    void stopCapture() { presses_.stopCapture(); }

    // Windows.
    // Runs `then` once it is known whether anyone is signed in: at once, or when the stored
    // session has been read. A window chosen before (sign-in for someone who turns out signed in)
    // would close again as the session arrives. Only the latest one waits.
    void whenSessionKnown(std::function<void()> then);
    void showSignInWindow() { env_.windows.showSignInWindow(); }
    void showSettingsWindow() { env_.windows.showSettingsWindow(); }

    // The menu and the settings window.
    // Sign Out from the menu asks first when there is local data to lose; performSignOut does not.
    void performMenuAction(MenuAction action) { menu_->performMenuAction(action); }
    void performSignOut() { menu_->performSignOut(); }
    SettingsCallbacks settingsCallbacks();
    // The store's dictionary for a new settings model; none before the store has opened.
    std::optional<DictionaryRepository> dictionaryRepository() const;

    // The end of the process; see QuitSequence.
    void quit() { quit_.quit(); }
    void finishBeforeEnd() { quit_.finishBeforeEnd(); }

    // The parts, and state the shell and tests read.
    CorrectionLoop& corrections() const { return *components_.corrections; }
    UserAlerts& alerts() const { return *components_.alerts; }  // after launch
    Housekeeping& housekeeping() const { return *components_.housekeeping; }
    const DictionaryCache& dictionary() const { return *components_.dictionary; }
    bool sessionActive() const { return presses_.sessionActive(); }
    bool hotkeyCapturing() const { return presses_.hotkeyCapturing(); }
    const std::vector<std::string>& dictionaryTerms() const { return components_.dictionary->terms(); }
    const std::vector<DictionaryEntry>& dictionarySnapEntries() const {
        return components_.dictionary->snapEntries();
    }
    AuthCoordinator* authCoordinator() const { return components_.authCoordinator.get(); }
    const std::optional<LocalStore>& store() const { return components_.store; }
    HotkeyActivationMode activationMode() const { return presses_.activationMode(); }

  private:
    void authStateChanged(const AuthCoordinator::State& state);
    void checkHotkeyConflictAtLaunch();
    void openStoreAtLaunch();
    void storeOpened(LocalStore store);
    void reloadDictionarySoon();

    AppEnvironment env_;
    AppComponents components_;

    // The parts, each over the components.
    PressRouting presses_;
    SessionEvents events_;
    QuitSequence quit_;
    const std::shared_ptr<MenuActions> menu_;
    std::function<void()> afterSessionKnown_;
};

}  // namespace tellwick
