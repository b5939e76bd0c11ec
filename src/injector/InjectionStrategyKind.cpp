#include "injector/InjectionStrategyKind.h"

#include <array>
#include <utility>

namespace tellwick {

namespace {
constexpr std::array<std::pair<InjectionStrategyKind, std::string_view>, 4> names{{
    {InjectionStrategyKind::keystroke, "keystroke"},
    {InjectionStrategyKind::clipboardPaste, "clipboardPaste"},
    {InjectionStrategyKind::accessibilitySetValue, "accessibilitySetValue"},
    {InjectionStrategyKind::fail, "fail"},
}};
}  // namespace

std::string_view rawValue(InjectionStrategyKind kind) {
    for (const auto& [k, name] : names) {
        if (k == kind) return name;
    }
    return "fail";
}

std::optional<InjectionStrategyKind> injectionStrategyKindFromRawValue(std::string_view raw) {
    for (const auto& [k, name] : names) {
        if (name == raw) return k;
    }
    return std::nullopt;
}

}  // namespace tellwick
