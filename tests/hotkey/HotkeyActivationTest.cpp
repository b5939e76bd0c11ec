/*
 * Tests the hotkey activation state machine, which turns key-down, key-up, permission and
 * registration events into start, stop or none commands. In tap-to-toggle mode a release that
 * comes before the hold threshold latches the session, and the next press stops it. In
 * hold-to-talk mode the command simply follows the key. Each case is a list of steps fed to one
 * machine in order, so later steps check the state that earlier steps left behind. Further tests
 * cover reset, the terminal-heal table for a session's end and event equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hotkey/HotkeyActivation.h"

namespace tellwick {
namespace {

using Command = ActivationCommand;
using Mode = HotkeyActivationMode;

// Commands are compared as names so that a failure prints a readable word; "?" covers any value
// outside the three cases.
std::string name(Command command) {
    switch (command) {
        case Command::start:
            return "start";
        case Command::stop:
            return "stop";
        case Command::none:
            return "none";
    }
    return "?";
}

struct Step {
    HotkeyEvent event;
    Command expected;
};

// Feeds the events in order and checks each command; the later steps show the state the earlier
// ones left behind.
void run(HotkeyActivation& machine, const std::vector<Step>& steps, const std::string& label) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(name(machine.handle(steps[i].event)), name(steps[i].expected)) << label << ", step " << i;
    }
}

const auto down = HotkeyEvent::hotkeyDown;
const auto up = HotkeyEvent::hotkeyUp;

TEST(HotkeyActivationTest, TapToToggleTransitions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string label;
        std::vector<Step> steps;
        double threshold = 0.3;
    };
    // First case: down at 10.00 starts, up at 10.10 is 0.10s in, under 0.3, so it latches with
    // none; down at 12.00 stops, its release at 12.05 returns to idle, and down at 13.00 starts
    // again.
    const std::vector<Case> cases = {
        {"short tap latches, next press stops, its release returns to idle",
         {{down(10.00), Command::start},
          {up(10.10), Command::none},
          {down(12.00), Command::stop},
          {up(12.05), Command::none},
          {down(13.00), Command::start}}},
        {"release exactly at the threshold is a hold",
         {{down(10.0), Command::start}, {up(10.3), Command::stop}}},
        {"release exactly at a binary-exact threshold is a hold",
         {{down(10.0), Command::start}, {up(10.3125), Command::stop}, {down(11.0), Command::start}},
         0.3125},
        {"just under the threshold latches",
         {{down(10.0), Command::start}, {up(10.25), Command::none}, {down(11.0), Command::stop}}},
        {"repeated press keeps the first press's time",
         {{down(10.0), Command::start}, {down(10.1), Command::none}, {up(10.5), Command::stop}}},
        {"release in idle does nothing", {{up(5.0), Command::none}, {down(6.0), Command::start}}},
        {"release of the stopping press only",
         {{down(1.0), Command::start},
          {up(1.1), Command::none},
          {up(1.2), Command::none},
          {down(2.0), Command::stop},
          {down(2.1), Command::none},
          {up(2.2), Command::none},
          {up(2.3), Command::none},
          {down(3.0), Command::start}}},
        {"a NaN elapsed time counts as a hold", {{down(nan), Command::start}, {up(1.0), Command::stop}}},
        {"permission and registration events change nothing",
         {{HotkeyEvent::permissionLost(), Command::none},
          {down(1.0), Command::start},
          {HotkeyEvent::registrationFailed(), Command::none},
          {HotkeyEvent::permissionLost(), Command::none},
          {up(1.1), Command::none},
          {HotkeyEvent::registrationFailed(), Command::none},
          {down(2.0), Command::stop}}},
    };
    for (const auto& c : cases) {
        HotkeyActivation machine(Mode::tapToToggle, c.threshold);
        run(machine, c.steps, c.label);
    }
}

TEST(HotkeyActivationTest, HoldToTalkFollowsTheKeyAndKeepsNoState) {
    HotkeyActivation machine(Mode::holdToTalk);
    // Every down starts and every up stops, even repeated ones, so no earlier event changes the
    // answer.
    run(machine,
        {{down(1.0), Command::start},
         {down(1.1), Command::start},
         {up(1.2), Command::stop},
         {up(9.0), Command::stop},
         {HotkeyEvent::permissionLost(), Command::none},
         {HotkeyEvent::registrationFailed(), Command::none}},
        "hold to talk");
}

TEST(HotkeyActivationTest, ResetReturnsToIdleKeepingModeAndThreshold) {
    HotkeyActivation machine(Mode::tapToToggle, 0.5);
    run(machine, {{down(1.0), Command::start}, {up(1.1), Command::none}}, "latch");
    machine.reset();
    EXPECT_EQ(machine.mode(), Mode::tapToToggle);
    EXPECT_EQ(machine.holdThreshold(), 0.5);
    // With the kept 0.5 threshold, a release 0.4s after the press still latches and returns none.
    run(machine, {{down(2.0), Command::start}, {up(2.4), Command::none}}, "after reset");

    // 0.3 is the threshold used when none is passed.
    EXPECT_EQ(HotkeyActivation(Mode::holdToTalk).holdThreshold(), 0.3);
}

TEST(HotkeyActivationTest, TerminalHealForSessionEnd) {
    using Heal = HotkeyActivation::TerminalHeal;
    struct Case {
        bool capturing;
        Mode mode;
        Heal expected;
    };
    // Only a capturing session in tap-to-toggle mode gets true in the first field; hold-to-talk
    // gets false in both fields whether capturing or not.
    const Case cases[] = {
        {true, Mode::tapToToggle, {true, true}},
        {false, Mode::tapToToggle, {false, true}},
        {true, Mode::holdToTalk, {false, false}},
        {false, Mode::holdToTalk, {false, false}},
    };
    for (const auto& c : cases) {
        const auto heal = Heal::forSessionEnd(c.capturing, c.mode);
        EXPECT_EQ(heal, c.expected) << "capturing=" << c.capturing << " mode=" << rawValue(c.mode);
    }
}

TEST(HotkeyActivationTest, EventEqualityComparesTimestampsOfKeyEventsOnly) {
    EXPECT_EQ(down(1.5), down(1.5));
    EXPECT_NE(down(1.5), up(1.5));
    EXPECT_NE(down(1.5), down(1.25));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Key events compare their timestamps with ==, so two NaN-stamped releases are unequal.
    EXPECT_NE(up(nan), up(nan));
    EXPECT_EQ(HotkeyEvent::permissionLost(), HotkeyEvent::permissionLost());
    // Permission events are equal whatever timestamp they carry.
    EXPECT_EQ(HotkeyEvent::permissionLost(), (HotkeyEvent{HotkeyEvent::Kind::permissionLost, 7.0}));
    EXPECT_NE(HotkeyEvent::permissionLost(), HotkeyEvent::registrationFailed());
}

}  // namespace
}  // namespace tellwick
