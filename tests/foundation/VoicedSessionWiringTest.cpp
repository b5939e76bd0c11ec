/*
 * Tests VoicedSessionWiring and the VoicedEmitter and VoicedGate beneath it. Each fed RMS level is
 * one chunk: once enough consecutive chunks reach the threshold the gate is open, and every chunk
 * while it stays open fires the emit callback. The first-voiced callback fires once, with that
 * chunk's level, until a reset re-arms it. Recorder tags every callback with the index of the
 * chunk being fed, so a case can be written as the list of chunk indexes that fired each callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/VoicedGate.h"
#include "foundation/VoicedSessionWiring.h"

namespace tellwick {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

// Which chunks (by index) fired each callback.
struct Record {
    std::vector<int> emits;
    std::vector<int> firstVoiced;
    std::vector<float> firstLevels;
};

struct Recorder {
    Record record;
    // Incremented after each feed, so callbacks fired during a feed record the index of that
    // chunk.
    int index = 0;

    VoicedSessionWiring make(float threshold = 0.015f, std::int64_t frames = 2) {
        return VoicedSessionWiring(
            {.rmsThreshold = threshold, .consecutiveFrames = frames},
            [this] { record.emits.push_back(index); },
            [this](float level) {
                record.firstVoiced.push_back(index);
                record.firstLevels.push_back(level);
            });
    }

    void feed(VoicedSessionWiring& wiring, const std::vector<float>& levels) {
        for (float level : levels) {
            wiring.feed(level);
            ++index;
        }
    }
};

TEST(VoicedSessionWiringTest, GateSequences) {
    struct Case {
        std::string label;
        std::vector<float> levels;
        std::vector<int> emits;
        std::vector<int> firstVoiced;
        std::int64_t frames = 2;
    };
    // For the quiet-chunk case: chunks 0 and 1 give run 1 and then a reset, chunk 3 completes a
    // run of two and fires emit and first-voiced, chunk 4 resets, and chunk 6 fires emit again but
    // not first-voiced.
    const std::vector<Case> cases = {
        {"second loud chunk opens the gate", {0.02f, 0.02f, 0.02f}, {1, 2}, {1}},
        {"a quiet chunk closes the gate but does not re-arm the first-voiced call",
         {0.02f, 0.01f, 0.02f, 0.02f, 0.01f, 0.02f, 0.02f},
         {3, 6},
         {3}},
        {"exactly the threshold is voiced", {0.015f, 0.015f}, {1}, {1}},
        {"just under the threshold is quiet", {0.0149f, 0.0149f, 0.0149f}, {}, {}},
        {"NaN counts as quiet and closes the gate", {0.02f, 0.02f, nan, 0.02f, 0.02f}, {1, 4}, {1}},
        {"NaN never opens the gate", {nan, nan, nan}, {}, {}},
        {"one frame: every loud chunk is voiced", {0.02f, 0.0f, 0.5f}, {0, 2}, {0}, 1},
        {"zero frames behaves as one", {0.0f, 0.02f}, {1}, {1}, 0},
        {"three frames", {0.02f, 0.02f, 0.02f, 0.02f, 0.01f, 0.02f, 0.02f}, {2, 3}, {2}, 3},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        auto wiring = recorder.make(0.015f, c.frames);
        recorder.feed(wiring, c.levels);
        EXPECT_EQ(recorder.record.emits, c.emits) << c.label;
        EXPECT_EQ(recorder.record.firstVoiced, c.firstVoiced) << c.label;
    }
}

TEST(VoicedSessionWiringTest, FirstVoicedGetsTheChunksLevelAfterEmit) {
    std::vector<std::string> calls;
    VoicedSessionWiring wiring(
        {.rmsThreshold = 0.015f, .consecutiveFrames = 2}, [&] { calls.push_back("emit"); },
        [&](float level) { calls.push_back("first " + std::to_string(level)); });
    wiring.feed(0.5f);
    wiring.feed(0.25f);
    wiring.feed(0.75f);
    // The first chunk is loud but the gate only opens on the second, and first-voiced gets 0.25,
    // that chunk's level, after its emit.
    EXPECT_EQ(calls, (std::vector<std::string>{"emit", "first 0.250000", "emit"}));
}

TEST(VoicedSessionWiringTest, ResetClosesTheGateRearmsFirstVoicedThenContinues) {
    Recorder recorder;
    auto wiring = recorder.make();
    recorder.feed(wiring, {0.02f, 0.02f, 0.02f});
    int continued = 0;
    // The continuation runs before reset returns, and after the two emits already recorded.
    wiring.reset([&] {
        ++continued;
        EXPECT_EQ(recorder.record.emits.size(), 2u);
    });
    EXPECT_EQ(continued, 1);
    // The run begun before the reset does not count: the first chunk after it is not voiced.
    recorder.feed(wiring, {0.02f, 0.02f});
    EXPECT_EQ(recorder.record.emits, (std::vector<int>{1, 2, 4}));
    // First-voiced fires again at chunk 4, which shows the reset re-armed it.
    EXPECT_EQ(recorder.record.firstVoiced, (std::vector<int>{1, 4}));
    wiring.reset({});  // no continuation is fine
}

TEST(VoicedSessionWiringTest, CallbacksMayReenterTheEmitter) {
    // Run with the lock still held, either reentrant call would deadlock.
    std::unique_ptr<VoicedEmitter> emitter;
    int emits = 0;
    int firsts = 0;
    emitter = std::make_unique<VoicedEmitter>(
        VoicedEmitter::Options{.rmsThreshold = 0.015f, .consecutiveFrames = 2},
        [&] {
            ++emits;
            emitter->reset();
        },
        [&](float) {
            ++firsts;
            emitter->feed(0.0f);
        });
    // Four loud chunks give two emits: each emit resets the gate, so chunks 0 and 1 open it and
    // chunks 2 and 3 open it again.
    for (int i = 0; i < 4; ++i) emitter->feed(0.02f);
    // Each emit resets the gate, so it takes two loud chunks again, and re-arms first-voiced.
    EXPECT_EQ(emits, 2);
    EXPECT_EQ(firsts, 2);
}

// run counts consecutive chunks at or above the threshold, and feed returns true only once that
// count reaches consecutiveFrames.
TEST(VoicedSessionWiringTest, GateDefaults) {
    VoicedGate gate;
    EXPECT_EQ(gate.rmsThreshold, 0.015f);
    EXPECT_EQ(gate.consecutiveFrames, 2);
    EXPECT_FALSE(gate.feed(0.015f));
    EXPECT_TRUE(gate.feed(0.015f));
    EXPECT_EQ(gate.run, 2);
    EXPECT_TRUE(gate.inRun);
    EXPECT_FALSE(gate.feed(0.0f));
    EXPECT_EQ(gate.run, 0);
    EXPECT_FALSE(gate.inRun);
}

}  // namespace
}  // namespace tellwick
