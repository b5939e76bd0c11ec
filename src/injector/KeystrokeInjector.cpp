#include "injector/KeystrokeInjector.h"

#include <cstdint>

#include "foundation/Log.h"
#include "injector/ChainOrchestrator.h"
#include "injector/InjectionRequest.h"
#include "injector/LandingCheck.h"

namespace tellwick {

KeystrokeInjector::KeystrokeInjector(std::shared_ptr<AXFieldReading> reader,
                                     std::shared_ptr<AccessibilityAuthorizing> authorizer,
                                     std::shared_ptr<TextTyping> typer, std::shared_ptr<Sleeper> sleeper,
                                     UptimeClock clock, Options options)
    : reader_(std::move(reader)),
      authorizer_(std::move(authorizer)),
      typer_(std::move(typer)),
      sleeper_(std::move(sleeper)),
      clock_(std::move(clock)),
      options_(options) {}

std::optional<TWXError> KeystrokeInjector::inject(const std::string& text, std::stop_token stop) {
    if (text.find_first_of("\n\r\t") != std::string::npos) {
        return TWXError(TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
                        "text holds a line break or tab, which typed would press Return or Tab");
    }
    typer_->type(text, stop);
    return std::nullopt;
}

InjectionOutcome KeystrokeInjector::request(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    auto start =
        InjectionRequest::begin(text, *authorizer_, *reader_, "Accessibility denied — keystrokes NOT posted");
    if (start.finished) return *start.finished;
    const auto& [before, bundleID, expected, screen] = start.request;
    const std::string bundle = start.request.bundle();
    if (stop.stop_requested()) {
        log.info("inject cancelled before post bundle={}", bundle);
        return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                                 "Cancelled before text could be inserted.",
                                                 "stop requested at pre-post check"));
    }
    if (auto refusal = inject(text, stop)) {
        log.error("strategy {} refused: {}", rawValue(kind()), refusal->debugDetail);
        return InjectionOutcome::failed(*refusal);
    }
    LandingWatch watch(*reader_, *sleeper_, clock_, LandingTiming{.settleDelay = options_.settleDelay});
    const auto watched = watch.afterValue(before, stop, screen, [&](const std::string& value) {
        return holdsInsertedText(*before, value, text, expected);
    });
    if (!watched) {
        log.info("inject cancelled post-post; keystrokes already in flight bundle={}", bundle);
        return InjectionOutcome::succeeded();
    }
    return verifyLanding(before, watched->value, bundleID, text, expected).outcome;
}

}  // namespace tellwick
