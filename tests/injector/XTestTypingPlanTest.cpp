// The typing plan, without a display: which keys a text takes, which keysyms go on the spare
// keycodes together, and which texts are not typed at all.
#include <gtest/gtest.h>

#include <map>

#include "injector/linux/XTestTypingPlan.h"

namespace tellwick {
namespace {

using Plan = XTestTypingPlan;
using Key = XTestTypingPlan::Key;

// A layout with a, b and the space on keycodes 38, 56 and 65.
std::optional<KeyCode> usKey(KeySym keysym) {
    static const std::map<KeySym, KeyCode> keys{{'a', 38}, {'b', 56}, {' ', 65}};
    const auto found = keys.find(keysym);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

// Keysym values that the expected batches name; each case text spells its characters as UTF-8
// bytes.
constexpr KeySym eAcute = 0xE9, uUml = 0xFC, oUml = 0xF6;
constexpr KeySym ni = 0x01000000 + 0x4F60;  // 你: outside Latin-1, a Unicode keysym

// A key the layout already has, given by its keycode.
Key on(KeyCode key) {
    return {true, key};
}
// A key typed through a spare keycode, given by the keysym that must be placed there first.
Key spare(KeySym keysym) {
    return {false, keysym};
}

TEST(XTestTypingPlanTest, KeysAndBatches) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t spareCount;
        // Each batch pairs the keysyms put on the spare keycodes at once with the keys typed while
        // they stay there.
        std::vector<Plan::Batch> batches;
        // Different keysyms the layout lacks over the whole text, each counted once however many
        // batches it falls in: 2, not 3, in the case where one keysym returns in a later batch.
        std::size_t distinctMissing;
    };
    const Case cases[] = {
        {"only keys of the layout: one batch, no keysym to place",
         "ab a",
         2,
         {{{}, {on(38), on(56), on(65), on(38)}}},
         0},
        {"control characters type nothing", "a\nb\t", 2, {{{}, {on(38), on(56)}}}, 0},
        {"a keysym typed again in its batch stays on its keycode",
         "\xC3\xA9"
         "a\xC3\xA9",
         1,
         {{{eAcute}, {spare(eAcute), on(38), spare(eAcute)}}},
         1},
        {"a new batch once the spare keycodes are taken",
         "\xC3\xA9\xC3\xBC"
         "a\xC3\xA9\xC3\xB6",
         2,
         {{{eAcute, uUml}, {spare(eAcute), spare(uUml), on(38), spare(eAcute)}}, {{oUml}, {spare(oUml)}}},
         3},
        {"a keysym of an earlier batch counts again in a later one",
         "\xC3\xA9\xC3\xBC\xC3\xA9",
         1,
         {{{eAcute}, {spare(eAcute)}}, {{uUml}, {spare(uUml)}}, {{eAcute}, {spare(eAcute)}}},
         2},
        {"beyond Latin-1: a Unicode keysym", "a\xE4\xBD\xA0", 4, {{{ni}, {on(38), spare(ni)}}}, 1},
        {"no spare keycode: one batch, for the refusal to see",
         "\xC3\xA9\xC3\xBC",
         0,
         {{{eAcute, uUml}, {spare(eAcute), spare(uUml)}}},
         2},
        {"nothing to type", "", 2, {}, 0},
    };
    for (const auto& c : cases) {
        // usKey plays the layout lookup: a keysym it returns empty for is one that needs a spare
        // keycode.
        const auto plan = Plan::make(c.text, usKey, c.spareCount);
        EXPECT_EQ(plan.batches, c.batches) << c.name;
        EXPECT_EQ(plan.distinctMissing, c.distinctMissing) << c.name;
        std::size_t keys = 0;
        // keyCount must equal the keys summed over all batches: 4 for the first case, 0 for the
        // empty text.
        for (const auto& batch : c.batches) keys += batch.keys.size();
        EXPECT_EQ(plan.keyCount(), keys) << c.name;
    }
}

TEST(XTestTypingPlanTest, RefusedWhereAKeycodeWouldChangeMeaningUnseenOrThereIsNoSpare) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t spareCount;
        bool keymapVisible;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"fits the spare keycodes at once, no ping",
         "\xC3\xA9\xC3\xBC"
         "ab",
         2, false, std::nullopt},
        {"needs a keycode twice, no ping", "\xC3\xA9\xC3\xBC\xC3\xB6", 2, false,
         "the window cannot show that it has taken a changed keymap, and the text needs 3 spare keycodes "
         "at once, of 2"},
        {"needs a keycode twice, the window answers pings", "\xC3\xA9\xC3\xBC\xC3\xB6", 2, true,
         std::nullopt},
        {"no spare keycode for a missing keysym", "a\xC3\xA9", 0, true,
         "no spare keycode for the characters the layout lacks"},
        {"no spare keycode, none needed", "ab", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // refusal is given the spare count again and whether the window shows a keymap change.
        // Three missing keysyms with two spares need a keycode reused, which is accepted only when
        // the keymap is visible; missing keysyms with no spare are refused whatever the window
        // shows.
        const auto plan = Plan::make(c.text, usKey, c.spareCount);
        EXPECT_EQ(plan.refusal(c.spareCount, c.keymapVisible), c.refusal) << c.name;
    }
}

}  // namespace
}  // namespace tellwick
