#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/AccessibilityAuthorizing.h"
#include "injector/InjectionOutcome.h"
#include "injector/InjectionStrategy.h"
#include "injector/LandingWatch.h"
#include "injector/TextTyping.h"

namespace tellwick {

// Types the text as synthetic key presses. As a strategy it only posts; used on its own as an
// injector it also checks trust and verifies the landing.
class KeystrokeInjector final : public InjectionStrategy {
  public:
    struct Options {
        // The stand-alone request's first wait for the field, counted from the end of typing.
        std::chrono::milliseconds settleDelay{200};
    };

    KeystrokeInjector(std::shared_ptr<AXFieldReading> reader,
                      std::shared_ptr<AccessibilityAuthorizing> authorizer, std::shared_ptr<TextTyping> typer,
                      std::shared_ptr<Sleeper> sleeper, UptimeClock clock)
        : KeystrokeInjector(std::move(reader), std::move(authorizer), std::move(typer), std::move(sleeper),
                            std::move(clock), Options{}) {}
    KeystrokeInjector(std::shared_ptr<AXFieldReading> reader,
                      std::shared_ptr<AccessibilityAuthorizing> authorizer, std::shared_ptr<TextTyping> typer,
                      std::shared_ptr<Sleeper> sleeper, UptimeClock clock, Options options);

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::keystroke; }
    // Refuses text with a line break or a tab: typed, those keys submit forms, run terminal
    // commands or move the focus; and text the typer refused before its first key. Typing that
    // stopped part-way is no refusal (part of the text is in the field): it ends `stopped`, with
    // the keyboard's own message when another client took the keyboard.
    Posted post(const std::string& text, std::stop_token stop, const FieldSeen& seen) override;
    // The stand-alone request: what `Injector::inject` does, for this one technique.
    InjectionOutcome request(const std::string& text, std::stop_token stop);

  private:
    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<AccessibilityAuthorizing> authorizer_;
    std::shared_ptr<TextTyping> typer_;
    std::shared_ptr<Sleeper> sleeper_;
    UptimeClock clock_;
    Options options_;
};

}  // namespace tellwick
