/*
 * Maps the core's window requests onto two WindowSlots and the builders in Views. Each sign-in or
 * settings window that is shown is reported through the shown hook.
 */
#include "app/qt/QtWindowPresenter.h"

namespace tellwick {

QtWindowPresenter::QtWindowPresenter(Views views)
    : views_(std::move(views)),
      signIn_(QStringLiteral("Tellwick"), WindowSlot::Reuse::forTheWholeRun),
      settings_(QStringLiteral("Tellwick Settings"), WindowSlot::Reuse::whileVisible) {}

void QtWindowPresenter::showSignInWindow() {
    QWidget& window = signIn_.show(views_.signIn);
    if (views_.shown) views_.shown(window);
}

void QtWindowPresenter::closeSignInWindow() {
    signIn_.close();
}

void QtWindowPresenter::showSettingsWindow() {
    QWidget& window = settings_.show(views_.settings);
    if (views_.shown) views_.shown(window);
}

// Onboarding has no slot: with no builder set, the request is ignored.
void QtWindowPresenter::presentOnboarding() {
    if (views_.presentOnboarding) views_.presentOnboarding();
}

}  // namespace tellwick
