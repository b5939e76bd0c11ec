/*
 * Judges from the field's values before and after a posting whether the inserted text landed, and
 * logs one line per verdict. verifyLanding first sorts out unreadable and unchanged fields, then
 * asks holdsInsertedText. That check either compares against an expected value, allowing the
 * user's typing right after the text through heldWithTypingAfter, or, with no expectation,
 * requires growth by exactly the text's grapheme count.
 */
#include "injector/LandingCheck.h"

#include <fmt/format.h>

#include <string_view>

#include "foundation/Log.h"
#include "text/Unicode.h"

namespace tellwick {

namespace {
// The user may type on the moment the text shows, before any look at the field could fall: the
// field then holds the text where it was put with their typing right after it. Not the text once
// more at once: that is the insertion twice, never the user.
bool heldWithTypingAfter(std::string_view after, std::string_view text, const ExpectedValue& expected) {
    // Terminal screens get no allowance for typing after the text.
    if (expected.screen) return false;
    const std::string_view whole(expected.value);
    // afterText counts the bytes of the expected value that follow the inserted text, so head ends
    // with the text and tail is what followed it; all three are NFC-normalized so that byte
    // comparisons match canonically equal forms.
    const auto head = unicode::nfc(whole.substr(0, whole.size() - expected.afterText));
    const auto tail = unicode::nfc(whole.substr(whole.size() - expected.afterText));
    const auto seen = unicode::nfc(after);
    // Something must sit between head and tail: with expected "hi there", afterText 0 and text
    // "there", a read of "hi there!" leaves typed "!" and passes.
    if (seen.size() <= head.size() + tail.size() || !seen.starts_with(head) || !seen.ends_with(tail))
        return false;
    const auto typed = std::string_view(seen).substr(head.size(), seen.size() - head.size() - tail.size());
    // A typed part that starts with the text again, as in "hi therethere", is the insertion done
    // twice and fails.
    return !typed.starts_with(unicode::nfc(text));
}
}  // namespace

bool holdsInsertedText(const std::string& before, const std::string& after, const std::string& text,
                       const std::optional<ExpectedValue>& expectedAfter) {
    if (expectedAfter)
        return !unicode::canonicallyEqual(before, after) &&
               (expectedAfter->heldBy(after) || heldWithTypingAfter(after, text, *expectedAfter));
    // Without an expectation, before "ab" and text "cd" need an after that differs from before and
    // counts exactly 4 graphemes.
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
    // This is the only failure that sets fieldUnchanged; in the later branches the field did
    // change, so another attempt there could insert the text twice.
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
