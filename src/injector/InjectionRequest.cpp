/*
 * Reads the focused field and the frontmost application once before posting, then answers whether
 * later readings show the text inserted. begin must run first: holds and recordFirstHolding rely
 * on the before and expected values it sets, and compared trims every screen value in the same
 * way.
 */
#include "injector/InjectionRequest.h"

#include "foundation/Log.h"
#include "injector/InjectionErrors.h"
#include "injector/LandingCheck.h"

namespace tellwick {

bool InjectionRequest::holds(const std::string& value, const std::string& text) const {
    // Without a reading from before, no value counts as holding the text.
    return before && holdsInsertedText(*before, value, text, expected);
}

InjectionStrategy::FieldSeen InjectionRequest::recordFirstHolding(const std::string& text,
                                                                  std::optional<std::string>& first) const {
    // The recorder keeps references to this request, to text and to first, so all three must
    // outlive every call; once first is set, later values are ignored.
    return [this, &text, &first](const std::string& value) {
        if (first) return;
        if (auto compared = this->compared(value); holds(*compared, text)) first = std::move(compared);
    };
}

InjectionRequest::Start InjectionRequest::begin(const std::string& text, AccessibilityAuthorizing& authorizer,
                                                AXFieldReading& reader, std::string_view deniedLine) {
    // Empty text is reported as succeeded before trust is even checked.
    if (text.empty()) {
        Log::injector().info("inject skipped: empty text");
        return {InjectionOutcome::succeeded(), {}};
    }
    if (!authorizer.isTrusted(true)) {
        Log::injector().error("{}", deniedLine);
        return {InjectionOutcome::failed(accessibilityDeniedError()), {}};
    }
    InjectionRequest request;
    const auto field = reader.focusedField();
    // When the field cannot be read, before and expected stay empty, so holds answers false for
    // every value.
    if (field) {
        request.screen = field->screen;
        request.before = request.compared(field->value);
        request.expected = expectedValueAfterInsert(*field, text);
    }
    request.bundleID = reader.frontmostBundleID();
    return {std::nullopt, std::move(request)};
}

}  // namespace tellwick
