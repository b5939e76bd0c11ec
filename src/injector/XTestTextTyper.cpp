#include "injector/XTestTextTyper.h"

#include <map>

#include "foundation/Log.h"
#include "injector/XTestKeyboard.h"
#include "text/Unicode.h"

namespace tellwick {

XTestTextTyper::XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                               std::chrono::milliseconds drain, std::chrono::milliseconds progressTimeout)
    : reader_(std::move(reader)),
      sleeper_(std::move(sleeper)),
      drain_(drain),
      progressTimeout_(progressTimeout) {}

void XTestTextTyper::waitUntilHandled(std::optional<std::size_t> expectedCaret) {
    if (!expectedCaret) {
        sleeper_->sleepFor(drain_, std::stop_token{});
        return;
    }
    constexpr std::chrono::milliseconds poll{30};  // each read walks the target's tree on its own main loop
    for (std::chrono::milliseconds waited{0}; waited < progressTimeout_; waited += poll) {
        const auto field = reader_->focusedField();
        if (!field || !field->caret) {
            sleeper_->sleepFor(drain_, std::stop_token{});
            return;
        }
        if (*field->caret == *expectedCaret) return;
        sleeper_->sleepFor(poll, std::stop_token{});
    }
}

void XTestTextTyper::type(std::string_view text, std::stop_token stop) {
    if (stop.stop_requested()) return;
    std::lock_guard lock(mutex_);
    if (!XTestKeyboard::ready(display_, "")) return;
    // Typing starts over the selection, else at the caret; each character moves the caret by one.
    std::optional<std::size_t> start;
    if (reader_) {
        if (const auto field = reader_->focusedField()) {
            start = field->selection ? std::optional(field->selection->start) : field->caret;
        }
    }
    std::size_t typed = 0;
    XTestKeyboard keyboard(*display_,
                           [&] { waitUntilHandled(start ? std::optional(*start + typed) : std::nullopt); });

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
            ++typed;
        }
        keyboard.sync();
        run.clear();
        slotOf.clear();
        keys.clear();
    };
    for (const char32_t cp : unicode::codePoints(text)) {
        const auto keysym = XTestKeyboard::keysymFor(cp);
        if (!keysym) continue;
        if (const auto key = keyboard.existingKey(*keysym)) {
            keys.emplace_back(true, *key);
            continue;
        }
        if (keyboard.spareCount() == 0) {
            Log::injector().error("no spare keycode for a character the layout lacks — skipped");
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
