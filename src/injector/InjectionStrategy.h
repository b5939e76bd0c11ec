#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/TWXError.h"
#include "injector/InjectionStrategyKind.h"

namespace tellwick {

// One insertion technique. Posting that ended in no error means the input was posted, not that it
// landed: only the chain reads the field back.
class InjectionStrategy {
  public:
    // Told the focused field's value (as `AXValueReading::focusedValue` reads it) each time a
    // technique looked at the field while posting.
    using FieldSeen = std::function<void(const std::string& value)>;

    virtual ~InjectionStrategy() = default;
    virtual InjectionStrategyKind kind() const = 0;

    // What posting ended in.
    struct Posted {
        // Nothing was posted: another technique may follow.
        std::optional<TWXError> refusal;
        // Posting began and stopped part-way (or another client took the keyboard): some of the
        // text may be in the field, or still on its way to it, and the rest never will be. The
        // insertion failed, whatever the field shows now, and no other technique may follow (the
        // target may yet take in what was posted).
        std::optional<TWXError> stopped;
    };
    // Posts the text, telling `seen` (where given) what the technique saw of the field while it
    // posted (a technique that never looks tells nothing): a look that showed the text counts as
    // the landing, whatever the user does to the field afterwards.
    virtual Posted post(const std::string& text, std::stop_token stop, const FieldSeen& seen) = 0;
};

}  // namespace tellwick
