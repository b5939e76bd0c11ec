#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace tellwick {

// What to do with the cleaned text: insert it as received, or nothing.
struct CleanupOutcome {
    struct Inject {
        std::string text;
        bool operator==(const Inject&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    // What the service answers when the transcript holds nothing worth inserting.
    static constexpr std::string_view emptySentinel = "<EMPTY>";

    // Empty when the text trims to nothing or to the sentinel; otherwise the untrimmed text.
    explicit CleanupOutcome(std::string fullText);

    std::variant<Inject, Empty> value;
    bool operator==(const CleanupOutcome&) const = default;
};

}  // namespace tellwick
