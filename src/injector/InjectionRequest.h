#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "injector/AXFieldReading.h"
#include "injector/AccessibilityAuthorizing.h"
#include "injector/FocusedField.h"
#include "injector/InjectionOutcome.h"
#include "injector/InjectionStrategy.h"

namespace tellwick {

// What one insertion request reads before anything is posted: the focused field and the
// frontmost application, each once.
struct InjectionRequest {
    std::optional<std::string> before;
    std::optional<std::string> bundleID;
    // The field's value once the text has landed, when the caret or selection tells where.
    std::optional<ExpectedValue> expected;
    // A terminal's screen: values are compared without the blank rows below its text, which come
    // and go as it scrolls.
    bool screen = false;

    // A value as it is compared.
    std::optional<std::string> compared(const std::optional<std::string>& value) const {
        if (!screen || !value) return value;
        return withoutTrailingBlank(*value);
    }

    // Whether `value` (as compared) shows `text` inserted into the field read before, the user's
    // typing right after it aside; never where that field could not be read.
    bool holds(const std::string& value, const std::string& text) const;

    // A recorder that keeps in `first` the first value (as compared) that holds `text`: what the
    // user does to the field afterwards (they may type on at once) is not part of the insertion.
    InjectionStrategy::FieldSeen recordFirstHolding(const std::string& text,
                                                    std::optional<std::string>& first) const;

    // The bundle identifier as log lines and details write it.
    std::string bundle() const { return bundleID.value_or("?"); }

    // Empty text ends the request as done, a missing grant as failed (logged with
    // `deniedLine`); otherwise the request goes on with what was read.
    struct Start;
    static Start begin(const std::string& text, AccessibilityAuthorizing& authorizer, AXFieldReading& reader,
                       std::string_view deniedLine);
};

struct InjectionRequest::Start {
    std::optional<InjectionOutcome> finished;
    InjectionRequest request;
};

}  // namespace tellwick
