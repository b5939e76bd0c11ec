#pragma once

namespace tellwick {

// Seam for the shell: the application's windows. Each call brings the application to the front.
// Main thread only; every call returns at once.
class WindowPresenter {
  public:
    virtual ~WindowPresenter() = default;
    // Shows the sign-in window, creating it on first use and reusing it (with what the user had
    // typed) for the whole run, closed or not. Titled "Tellwick", centred.
    virtual void showSignInWindow() = 0;
    // Closes the sign-in window if it exists.
    virtual void closeSignInWindow() = 0;
    // Brings a visible settings window to the front; otherwise builds a new settings model from
    // AppCore::settingsCallbacks() and AppCore::dictionaryRepository() and shows it in a new
    // window titled "Tellwick Settings".
    virtual void showSettingsWindow() = 0;
    // Presents the permissions window (onboarding).
    virtual void presentOnboarding() = 0;
};

}  // namespace tellwick
