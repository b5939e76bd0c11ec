/*
 * Declares the four actions a dictation session can take for one cleanup event, one variant
 * alternative each, all compared by value through defaulted equality.
 */
#pragma once

#include <string>
#include <variant>

#include "cleanup/CleanupEvent.h"
#include "foundation/TWXError.h"

namespace tellwick {

// What the dictation session does with one cleanup event.
struct CleanupEventAction {
    struct AppendToken {
        std::string text;
        bool operator==(const AppendToken&) const = default;
    };
    struct Inject {
        std::string text;
        bool operator==(const Inject&) const = default;
    };
    struct SurfaceError {
        TWXError error;
        bool operator==(const SurfaceError&) const = default;
    };
    // Carries no data: it stands for a done event whose text held nothing worth inserting.
    struct HideEmpty {
        bool operator==(const HideEmpty&) const = default;
    };

    explicit CleanupEventAction(const CleanupEvent& event);

    // Exactly one alternative is set, chosen by the constructor from the event's kind.
    std::variant<AppendToken, Inject, SurfaceError, HideEmpty> value;
    bool operator==(const CleanupEventAction&) const = default;
};

}  // namespace tellwick
