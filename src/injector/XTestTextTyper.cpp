#include "injector/XTestTextTyper.h"

#include "foundation/Log.h"
#include "injector/UnicodeText.h"
#include "injector/XTestKeyboard.h"

#include <map>

namespace tellwick {

XTestTextTyper::XTestTextTyper(std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds drain)
    : sleeper_(std::move(sleeper)), drain_(drain) {}

void XTestTextTyper::type(std::string_view text, std::stop_token stop) {
    if (stop.stop_requested()) return;
    std::lock_guard lock(mutex_);
    if (!display_) display_ = X11Display::open();
    if (!display_) {
        Log::injector().error("XOpenDisplay returned NULL");
        return;
    }
    if (!XTestKeyboard::available(*display_)) {
        Log::injector().error("XTestQueryExtension returned false");
        return;
    }
    XTestKeyboard keyboard(*display_, *sleeper_, drain_);

    // Split the text into runs whose missing keysyms fit on the spare keycodes at once.
    std::vector<KeySym> run;
    std::map<KeySym, std::size_t> slotOf;
    std::vector<std::pair<bool, std::size_t>> keys;  // (existing key?, keycode or slot)
    const auto flush = [&] {
        const auto spare = keyboard.mapSpare(run);
        for (const auto& [existing, value] : keys) {
            const KeyCode key = existing ? static_cast<KeyCode>(value) : spare[value];
            keyboard.press(key);
            keyboard.release(key);
        }
        keyboard.sync();
        run.clear();
        slotOf.clear();
        keys.clear();
    };
    for (const char32_t cp : UnicodeText::codePoints(text)) {
        const auto keysym = XTestKeyboard::keysymFor(cp);
        if (!keysym) continue;
        if (const auto key = keyboard.existingKey(*keysym)) {
            keys.emplace_back(true, *key);
            continue;
        }
        if (keyboard.spareCount() == 0) {
            Log::injector().error("no spare keycode to type U+{:04X}", static_cast<unsigned>(cp));
            continue;
        }
        auto slot = slotOf.find(*keysym);
        if (slot == slotOf.end()) {
            if (run.size() == keyboard.spareCount()) flush();
            slot = slotOf.emplace(*keysym, run.size()).first;
            run.push_back(*keysym);
        }
        keys.emplace_back(false, slot->second);
    }
    if (!keys.empty()) flush();
}

}  // namespace tellwick
