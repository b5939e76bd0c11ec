#include "injector/ChainOrchestrator.h"

#include "foundation/Log.h"
#include "injector/InjectionErrors.h"
#include "injector/InjectionRequest.h"
#include "injector/LandingCheck.h"

namespace tellwick {

namespace {
using K = InjectionStrategyKind;
}  // namespace

const std::map<std::string, std::vector<InjectionStrategyKind>>& perAppStrategyOrder() {
    // Browsers and notes editors lose or reorder fast synthetic keys in rich editors.
    static const std::map<std::string, std::vector<InjectionStrategyKind>> table{
        {"Google-chrome", {K::clipboardPaste, K::keystroke, K::fail}},
        {"Chromium", {K::clipboardPaste, K::keystroke, K::fail}},
        {"org.gnome.Notes", {K::clipboardPaste, K::keystroke, K::fail}},
    };
    return table;
}

const std::vector<InjectionStrategyKind>& defaultStrategyOrder() {
    static const std::vector<InjectionStrategyKind> order{K::keystroke, K::clipboardPaste, K::fail};
    return order;
}

ChainOrchestrator::ChainOrchestrator(Options options)
    : overrides_(std::move(options.overrides)),
      reader_(std::move(options.reader)),
      authorizer_(std::move(options.authorizer)),
      timing_(options.landing),
      report_(std::move(options.report)),
      sleeper_(std::move(options.sleeper)),
      clock_(std::move(options.clock)),
      grabCheck_(std::move(options.grabCheck)),
      catchUp_(std::move(options.catchUp)) {
    for (const auto& strategy : options.strategies) {
        if (strategy) strategies_.try_emplace(strategy->kind(), strategy);
    }
}

std::vector<InjectionStrategyKind> ChainOrchestrator::orderFor(const std::optional<std::string>& bundleID) {
    if (auto order = overrides_->order(bundleID)) return *order;
    if (bundleID) {
        const auto& table = perAppStrategyOrder();
        if (auto it = table.find(*bundleID); it != table.end()) return it->second;
    }
    return defaultStrategyOrder();
}

InjectionOutcome ChainOrchestrator::inject(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    auto start =
        InjectionRequest::begin(text, *authorizer_, *reader_, "Accessibility denied — no strategy attempted");
    if (start.finished) return *start.finished;
    const auto& [before, bundleID, expected, screen] = start.request;
    const std::string bundle = start.request.bundle();

    std::string attempted;
    LandingWatch watch(*reader_, *sleeper_, clock_, timing_);
    const auto holdsText = [&](const std::string& value) { return start.request.holds(value, text); };
    for (const auto kind : orderFor(bundleID)) {
        const auto name = rawValue(kind);
        if (kind == K::fail) break;
        const auto found = strategies_.find(kind);
        if (found == strategies_.end()) {
            log.error("no strategy registered for {} — skipping", name);
            continue;
        }
        if (stop.stop_requested()) {
            return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                                     "Cancelled before text could be inserted.",
                                                     "stop requested before strategy " + std::string(name)));
        }
        // A client that holds the keyboard (a password prompt) would get every key, whichever field
        // has the focus: nothing goes out, and no other technique is tried.
        if (grabCheck_ && grabCheck_->heldByAnother()) {
            log.error("keyboard held by another client — {} not posted bundle={}", name, bundle);
            return InjectionOutcome::failed(
                keyboardTakenError("keyboard grabbed by another client before strategy " + std::string(name) +
                                   " [" + attempted + "] bundle=" + bundle));
        }
        if (!attempted.empty()) attempted += "→";
        attempted += name;
        // The first look of the technique's own that showed the text.
        std::optional<std::string> seenHolding;
        const auto posted =
            found->second->post(text, stop, start.request.recordFirstHolding(text, seenHolding));
        if (posted.refusal) {
            log.error("strategy {} refused: {} — trying next", name, posted.refusal->debugDetail);
            continue;
        }
        // Even where the field cannot be read: what did go in is not the text.
        if (posted.stopped) {
            log.error("strategy {} stopped part-way: {} — stopping (avoid double-insert) bundle={}", name,
                      posted.stopped->debugDetail, bundle);
            return InjectionOutcome::failed(*posted.stopped);
        }
        std::optional<LandingWatch::Watched> watched;
        if (seenHolding) {
            watched = LandingWatch::Watched{seenHolding, true};
        } else {
            const auto caughtUp = catchUp_ ? catchUp_->ask() : nullptr;
            watched = watch.afterValue(before, stop, screen, holdsText, caughtUp.get());
        }
        if (!watched) {
            log.info("inject cancelled post-side-effect; already in flight via {}", name);
            return InjectionOutcome::succeeded();
        }
        auto verdict = verifyLanding(before, watched->value, bundleID, text, expected);
        if (verdict.outcome.isSucceeded()) {
            if (report_) report_(InjectionReport{bundleID, kind});
            log.info("inject succeeded via {} bundle={}", name, bundle);
            return verdict.outcome;
        }
        if (verdict.outcome.isUndetectable()) {
            if (report_) report_(InjectionReport{bundleID, kind});
            // The field could not be read (no window had the focus, say): whatever the posting did
            // cannot be seen, and a second way could type the text twice.
            log.info(
                "inject undetectable via {} — no focused field could be read back, so no other strategy is "
                "tried (avoid double-insert) bundle={}",
                name, bundle);
            return InjectionOutcome::undetectable(bundleID);
        }
        // Another technique only while the field was seen never to change: otherwise this one may
        // have put the text there (or part of it), and a second would insert it twice.
        if (!verdict.fieldUnchanged || watched->changed) {
            log.error(
                "strategy {} changed the field without landing the text — stopping (avoid double-insert) "
                "bundle={}",
                name, bundle);
            return verdict.outcome;
        }
        log.error("strategy {} did not land — trying next bundle={}", name, bundle);
    }
    return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                             "Couldn't insert the text into the focused field.",
                                             "all strategies failed [" + attempted + "] bundle=" + bundle));
}

}  // namespace tellwick
