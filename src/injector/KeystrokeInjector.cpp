/*
 * Posts text as synthetic key presses through the typer; as a stand-alone request it also checks
 * the grant, watches the field and verifies the landing. request calls InjectionRequest::begin,
 * then post with a recorder. It then either verifies at once with the first holding value seen
 * while posting, or waits for the field through LandingWatch. Refusals and part-way stops become
 * failed outcomes.
 */
#include "injector/KeystrokeInjector.h"

#include <cstdint>

#include "foundation/Log.h"
#include "injector/InjectionErrors.h"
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

InjectionStrategy::Posted KeystrokeInjector::post(const std::string& text, std::stop_token stop,
                                                  const FieldSeen& seen) {
    // Every failure shares one user message; only the detail differs.
    const auto error = [](std::string detail) {
        return TWXError(TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
                        std::move(detail));
    };
    // This is checked before the typer is called, so the refusal means no key went out and another
    // technique may follow.
    if (text.find_first_of("\n\r\t") != std::string::npos) {
        return {error("text holds a line break or tab, which typed would press Return or Tab"), {}};
    }
    auto typing = typer_->type(text, stop);
    // Refused maps to a refusal, since nothing was posted. Stopped and keyboardTaken map to
    // stopped, so that no other technique follows.
    switch (typing.state) {
        case TypingOutcome::State::typed:
            // A look at once: where the target has handled the keys, it holds the text before the
            // user can have touched the field (they may type on the moment it shows).
            if (seen && reader_) {
                if (const auto value = reader_->focusedValue()) seen(*value);
            }
            return {};
        case TypingOutcome::State::refused:
            return {error("keystrokes not typed: " + typing.detail), {}};
        case TypingOutcome::State::stopped:
            return {{}, error(std::move(typing.detail))};
        case TypingOutcome::State::keyboardTaken:
            return {{}, keyboardTakenError(std::move(typing.detail))};
    }
    // Reached only for a state the switch does not list, which is then treated as posted.
    return {};
}

InjectionOutcome KeystrokeInjector::request(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    auto start =
        InjectionRequest::begin(text, *authorizer_, *reader_, "Accessibility denied — keystrokes NOT posted");
    if (start.finished) return *start.finished;
    // The binding follows the order of InjectionRequest's fields: before, bundleID, expected,
    // screen.
    const auto& [before, bundleID, expected, screen] = start.request;
    const std::string bundle = start.request.bundle();
    // This is checked after the field was read but before any key, so a cancel here leaves the
    // field untouched.
    if (stop.stop_requested()) {
        log.info("inject cancelled before post bundle={}", bundle);
        return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                                 "Cancelled before text could be inserted.",
                                                 "stop requested at pre-post check"));
    }
    std::optional<std::string> seenHolding;
    // The recorder fills seenHolding while post runs. It refers to text, seenHolding and
    // start.request, all of which live in this frame.
    auto posted = post(text, stop, start.request.recordFirstHolding(text, seenHolding));
    if (posted.refusal) {
        log.error("strategy {} refused: {}", rawValue(kind()), posted.refusal->debugDetail);
        return InjectionOutcome::failed(*posted.refusal);
    }
    // Part of the text went in and the rest never will: whatever the field shows, it did not land.
    if (posted.stopped) {
        log.error("inject failed: {} bundle={}", posted.stopped->debugDetail, bundle);
        return InjectionOutcome::failed(*posted.stopped);
    }
    // A value seen holding the text during posting is final, so the watch is skipped and later
    // typing by the user cannot change the verdict.
    if (seenHolding) return verifyLanding(before, seenHolding, bundleID, text, expected).outcome;
    LandingWatch watch(*reader_, *sleeper_, clock_, LandingTiming{.settleDelay = options_.settleDelay});
    const auto watched = watch.afterValue(
        before, stop, screen, [&](const std::string& value) { return start.request.holds(value, text); });
    // An empty watch result is logged as a cancel after posting. The keys are already out, so it
    // reports succeeded rather than failed.
    if (!watched) {
        log.info("inject cancelled post-post; keystrokes already in flight bundle={}", bundle);
        return InjectionOutcome::succeeded();
    }
    return verifyLanding(before, watched->value, bundleID, text, expected).outcome;
}

}  // namespace tellwick
