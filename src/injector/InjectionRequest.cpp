#include "injector/InjectionRequest.h"

#include "foundation/Log.h"
#include "injector/InjectionErrors.h"

namespace tellwick {

InjectionRequest::Start InjectionRequest::begin(const std::string& text, AccessibilityAuthorizing& authorizer,
                                                AXFieldReading& reader, std::string_view deniedLine) {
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
    if (field) {
        request.screen = field->screen;
        request.before = request.compared(field->value);
        request.expected = expectedValueAfterInsert(*field, text);
    }
    request.bundleID = reader.frontmostBundleID();
    return {std::nullopt, std::move(request)};
}

}  // namespace tellwick
