#pragma once

#include <cstdint>

namespace tellwick {

// Turns each new keyboard flags word into the bound key's press or release. Only changes of the
// key's own bit count; other modifiers going up or down change nothing.
struct ModifierKeyDetector {
    enum class Transition { pressed, released, none };

    explicit ModifierKeyDetector(std::uint64_t mask) : mask(mask) {}

    Transition transition(std::uint64_t flags) {
        const bool down = (flags & mask) != 0;
        if (down == isDown) return Transition::none;
        isDown = down;
        return down ? Transition::pressed : Transition::released;
    }

    std::uint64_t mask;
    bool isDown = false;
};

}  // namespace tellwick
