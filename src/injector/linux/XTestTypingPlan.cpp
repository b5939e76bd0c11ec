/*
 * Turns a text into the keys that type it, grouped into batches whose missing keysyms fit on the
 * spare keycodes at once, and judges whether such a plan may be typed. make walks the code points
 * once, and refusal reads only the counts that make leaves.
 */
#include "injector/linux/XTestTypingPlan.h"

#include <set>

#include "injector/linux/XTestKeyboard.h"
#include "text/Unicode.h"

namespace tellwick {

std::size_t XTestTypingPlan::keyCount() const {
    std::size_t count = 0;
    for (const auto& batch : batches) count += batch.keys.size();
    return count;
}

XTestTypingPlan XTestTypingPlan::make(std::string_view text,
                                      const std::function<std::optional<KeyCode>(KeySym)>& existingKey,
                                      std::size_t spareCount) {
    XTestTypingPlan plan;
    std::set<KeySym> allMissing;
    std::set<KeySym> inBatch;
    Batch batch;
    for (const char32_t cp : unicode::codePoints(text)) {
        const auto keysym = XTestKeyboard::keysymFor(cp);
        // Code points with no keysym are left out of the plan and are never typed.
        if (!keysym) continue;
        if (const auto key = existingKey(*keysym)) {
            batch.keys.push_back({true, *key});
            continue;
        }
        allMissing.insert(*keysym);
        if (!inBatch.contains(*keysym)) {
            // A new missing keysym that would overflow the spares starts a new batch: with
            // spareCount 2 and missing a, b, c, the c opens a second batch. With no spares
            // everything stays in one batch, which refusal rejects.
            if (spareCount > 0 && batch.missing.size() == spareCount) {
                plan.batches.push_back(std::move(batch));
                batch = {};
                inBatch.clear();
            }
            inBatch.insert(*keysym);
            batch.missing.push_back(*keysym);
        }
        batch.keys.push_back({false, *keysym});
    }
    if (!batch.keys.empty()) plan.batches.push_back(std::move(batch));
    plan.distinctMissing = allMissing.size();
    return plan;
}

std::optional<std::string> XTestTypingPlan::refusal(std::size_t spareCount, bool keymapVisible) const {
    if (distinctMissing > 0 && spareCount == 0) return "no spare keycode for the characters the layout lacks";
    // More than one batch means some spare keycode is given a second keysym within this text.
    if (!keymapVisible && batches.size() > 1) {
        return "the window cannot show that it has taken a changed keymap, and the text needs " +
               std::to_string(distinctMissing) + " spare keycodes at once, of " + std::to_string(spareCount);
    }
    return std::nullopt;
}

}  // namespace tellwick
