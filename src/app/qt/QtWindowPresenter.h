#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/WindowPresenter.h"
#include "app/qt/WindowSlot.h"

namespace tellwick {

// The application's windows: sign-in ("Tellwick", built once and kept for the whole run with what
// was typed), settings ("Tellwick Settings", a new model and view whenever it is not visible) and
// onboarding. The views come from the builders, which own nothing of the presenter.
class QtWindowPresenter final : public WindowPresenter {
  public:
    struct Views {
        std::function<std::unique_ptr<QWidget>()> signIn;
        std::function<std::unique_ptr<QWidget>()> settings;
        std::function<void()> presentOnboarding;
        // Called with the sign-in or settings window each time it is shown, built or reused.
        std::function<void(QWidget&)> shown;
    };

    explicit QtWindowPresenter(Views views);

    void showSignInWindow() override;
    void closeSignInWindow() override;
    void showSettingsWindow() override;
    void presentOnboarding() override;

    QWidget* signInWindow() const { return signIn_.window(); }
    QWidget* settingsWindow() const { return settings_.window(); }

  private:
    Views views_;
    WindowSlot signIn_;
    WindowSlot settings_;
};

}  // namespace tellwick
