#include "injector/XTestTextTyper.h"

#include <map>
#include <set>

#include "foundation/Log.h"
#include "injector/X11WindowPing.h"
#include "injector/XTestKeyboard.h"
#include "text/Unicode.h"

namespace tellwick {

namespace {
using std::chrono::milliseconds;
// Each read walks the target's tree on its own main loop.
constexpr milliseconds caretPoll{30};
// A client handles a key in well under this; it only sizes the wait for one that says nothing.
constexpr milliseconds perKey{2};
}  // namespace

XTestTextTyper::XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                               Options options)
    : reader_(std::move(reader)), sleeper_(std::move(sleeper)), options_(options) {}

// The caret may pass the position it is waited at (a toolkit that moves it by more than a code
// point, keys the user types meanwhile): there the keys before have been handled all the same.
bool XTestTextTyper::caretReaches(std::size_t expected) {
    std::optional<std::size_t> last;
    milliseconds still{0};
    while (still < options_.progressTimeout) {
        const auto field = reader_->focusedField();
        if (!field) return false;
        if (field->caret && *field->caret >= expected) return true;
        if (field->caret && field->caret != last) {
            last = field->caret;
            still = milliseconds{0};
        }
        sleeper_->sleepFor(caretPoll, std::stop_token{});
        still += caretPoll;
    }
    if (last) {
        Log::injector().warn("caret stopped at {}, short of {}", *last, expected);
    } else {
        Log::injector().warn("caret unreadable while waiting for it to reach {}", expected);
    }
    return false;
}

void XTestTextTyper::waitUntilHandled(std::optional<std::size_t> expectedCaret, std::size_t keys,
                                      Pacing& pacing) {
    if (expectedCaret && reader_ && pacing.caret) {
        if (caretReaches(*expectedCaret)) return;
        pacing.caret = false;
    }
    if (pacing.ping) {
        if (const auto window = X11WindowPing::pingableActiveWindow(*display_)) {
            if (X11WindowPing::ping(*display_, *window, options_.progressTimeout)) return;
            Log::injector().warn("window did not answer a ping within {} ms — pacing by round trips",
                                 options_.progressTimeout.count());
            pacing.ping = false;
        }
    }
    // A round trip to the display stands for how busy the machine is.
    const auto before = std::chrono::steady_clock::now();
    display_->syncSucceeded();
    const auto roundTrip =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - before);
    sleeper_->sleepFor(options_.drain + perKey * static_cast<long>(keys) + 20 * roundTrip, std::stop_token{});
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
    std::size_t typed = 0, handled = 0;
    Pacing pacing;
    XTestKeyboard keyboard(*display_, [&] {
        waitUntilHandled(start ? std::optional(*start + typed) : std::nullopt, typed - handled, pacing);
        handled = typed;
    });

    // Split the text into batches whose missing keysyms fit on the spare keycodes at once.
    std::vector<KeySym> missing;
    std::set<KeySym> inBatch;
    std::vector<std::pair<bool, KeySym>> keys;  // (existing key?, keycode or keysym)
    const auto flush = [&] {
        const auto spare = keyboard.mapSpare(missing);
        std::map<KeySym, KeyCode> keyOf;
        for (std::size_t i = 0; i < spare.size() && i < missing.size(); ++i) keyOf[missing[i]] = spare[i];
        for (const auto& [existing, value] : keys) {
            const auto found = keyOf.find(value);
            if (!existing && found == keyOf.end()) continue;
            const KeyCode key = existing ? static_cast<KeyCode>(value) : found->second;
            keyboard.press(key);
            keyboard.release(key);
            ++typed;
        }
        keyboard.sync();
        missing.clear();
        inBatch.clear();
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
        if (!inBatch.contains(*keysym)) {
            if (missing.size() == keyboard.spareCount()) flush();
            inBatch.insert(*keysym);
            missing.push_back(*keysym);
        }
        keys.emplace_back(false, *keysym);
    }
    if (!keys.empty()) flush();
}

}  // namespace tellwick
