#include "injector/LandingCheck.h"

#include <fmt/format.h>

#include "foundation/Log.h"
#include "text/Unicode.h"

namespace tellwick {

bool holdsInsertedText(const std::string& before, const std::string& after, const std::string& text,
                       const std::optional<ExpectedValue>& expectedAfter) {
    if (expectedAfter) return !unicode::canonicallyEqual(before, after) && expectedAfter->heldBy(after);
    return !unicode::canonicallyEqual(before, after) &&
           unicode::graphemeCount(after) == unicode::graphemeCount(before) + unicode::graphemeCount(text);
}

LandingVerdict verifyLanding(const std::optional<std::string>& before,
                             const std::optional<std::string>& after,
                             const std::optional<std::string>& bundleID, const std::string& text,
                             const std::optional<ExpectedValue>& expectedAfter) {
    const std::string bundle = bundleID.value_or("?");
    if (!before || !after) {
        Log::injector().info("inject undetectable: AX value unreadable bundle={}", bundle);
        return {InjectionOutcome::undetectable(bundleID)};
    }
    const auto countBefore = unicode::graphemeCount(*before);
    const auto countAfter = unicode::graphemeCount(*after);
    if (unicode::canonicallyEqual(*before, *after)) {
        Log::injector().error("inject failed: AX value did not grow length={}→{} bundle={}", countBefore,
                              countAfter, bundle);
        return {InjectionOutcome::failed(TWXError(
                    TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
                    fmt::format("AT-SPI text did not grow (before={} chars, after={} chars, bundle={})",
                                countBefore, countAfter, bundle))),
                true};
    }
    if (holdsInsertedText(*before, *after, text, expectedAfter)) {
        Log::injector().info("inject succeeded length={}→{} bundle={}", countBefore, countAfter, bundle);
        return {InjectionOutcome::succeeded()};
    }
    Log::injector().error(
        "inject failed: field changed but does not hold the inserted text length={}→{} bundle={}",
        countBefore, countAfter, bundle);
    return {InjectionOutcome::failed(TWXError(
        TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
        fmt::format(
            "field changed but does not hold the inserted text (before={} chars, after={} chars, bundle={})",
            countBefore, countAfter, bundle)))};
}

}  // namespace tellwick
