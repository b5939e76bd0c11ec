#pragma once

#include <optional>
#include <string_view>

namespace tellwick {

// The insertion techniques; the raw value is what the dictation log stores.
enum class InjectionStrategyKind {
    keystroke,
    clipboardPaste,
    accessibilitySetValue,
    // A stop marker inside an order list; no strategy has this kind.
    fail,
};

std::string_view rawValue(InjectionStrategyKind kind);
// Exact, case-sensitive match of a case name; nothing for any other text.
std::optional<InjectionStrategyKind> injectionStrategyKindFromRawValue(std::string_view raw);

}  // namespace tellwick
