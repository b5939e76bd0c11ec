#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/TWXError.h"

namespace tellwick {

// The result of one insertion request.
struct InjectionOutcome {
    // Text was posted but the focused field could not be read before or after, so nothing
    // further was tried (the text must never land twice).
    struct Undetectable {
        std::optional<std::string> bundleID;
        bool operator==(const Undetectable&) const = default;
    };
    struct Failed {
        TWXError error;
        bool operator==(const Failed&) const = default;
    };
    struct Succeeded {
        bool operator==(const Succeeded&) const = default;
    };

    static InjectionOutcome undetectable(std::optional<std::string> bundleID) {
        return {Undetectable{std::move(bundleID)}};
    }
    static InjectionOutcome failed(TWXError error) { return {Failed{std::move(error)}}; }
    static InjectionOutcome succeeded() { return {Succeeded{}}; }

    bool isSucceeded() const { return std::holds_alternative<Succeeded>(value); }
    bool isUndetectable() const { return std::holds_alternative<Undetectable>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    // The error of a failed outcome; nothing otherwise.
    const TWXError* error() const {
        const auto* failed = std::get_if<Failed>(&value);
        return failed ? &failed->error : nullptr;
    }

    std::variant<Succeeded, Undetectable, Failed> value;
    bool operator==(const InjectionOutcome&) const = default;
};

}  // namespace tellwick
