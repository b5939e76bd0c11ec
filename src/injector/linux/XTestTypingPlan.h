#pragma once

#include <X11/X.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

// Which keys a text is typed with, and in which batches: the keys of one batch are typed after one
// change of the keymap, which puts the batch's missing keysyms (those the layout lacks) on the
// spare keycodes at once. Worked out from the layout alone, before any key is pressed.
struct XTestTypingPlan {
    struct Key {
        bool existing = false;    // a key of the layout, else a keysym that goes on a spare keycode
        unsigned long value = 0;  // the KeyCode when existing, else the KeySym

        bool operator==(const Key&) const = default;
    };
    struct Batch {
        std::vector<KeySym> missing;  // distinct, in the order the text first needs them
        std::vector<Key> keys;

        bool operator==(const Batch&) const = default;
    };
    std::vector<Batch> batches;
    std::size_t distinctMissing = 0;  // over the whole text

    std::size_t keyCount() const;

    // `existingKey`: the key that types a keysym in the layout, if any.
    static XTestTypingPlan make(std::string_view text,
                                const std::function<std::optional<KeyCode>(KeySym)>& existingKey,
                                std::size_t spareCount);

    // Why the plan must not be typed at all, if so. A spare keycode is only given a second keysym
    // within a text where the window can show it has taken the changed keymap (`keymapVisible`):
    // elsewhere a key on it could be read as the keysym it held before.
    std::optional<std::string> refusal(std::size_t spareCount, bool keymapVisible) const;
};

}  // namespace tellwick
