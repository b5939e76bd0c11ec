#include "injector/linux/AtspiContentWalk.h"

#include "injector/linux/AtspiCalls.h"

namespace tellwick::AtspiContentWalk {

namespace {

// False once more than `budget` objects were met.
bool append(AtspiAccessible* node, int depth, int& budget, const AtspiCalls::TimeoutBefore& limit,
            std::string& out) {
    if (depth > 40 || --budget < 0 || limit.passed()) return false;
    if (GRef<AtspiText> text(atspi_accessible_get_text_iface(node)); text) {
        if (auto value = AtspiCalls::textOf(text.get())) out += *value;
    }
    out += '\x1f';
    return AtspiCalls::forEachChild(
        node, [&](AtspiAccessible* child) { return append(child, depth + 1, budget, limit, out); });
}

}  // namespace

std::optional<std::string> shownIn(AtspiAccessible* field, const AtspiCalls::TimeoutBefore& limit) {
    // A compose window's worth of paragraphs and links; a whole long document is not read.
    int budget = 500;
    std::string shown;
    if (!append(field, 0, budget, limit, shown)) return std::nullopt;
    return shown;
}

}  // namespace tellwick::AtspiContentWalk
