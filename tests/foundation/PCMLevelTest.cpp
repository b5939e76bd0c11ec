/*
 * Checks PCMLevel::level, which reads little-endian signed 16-bit samples and returns 4 × RMS /
 * 32767, capped at 1. One sample of 4096 gives 16384 / 32767 ≈ 0.50002. A sample of 8192 gives
 * 32768 / 32767 and is capped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/PCMLevel.h"

namespace tellwick {
namespace {

// Encodes samples low byte first. -4096 casts to 0xF000 and becomes the bytes 0x00, 0xF0.
std::vector<std::uint8_t> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (auto s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(PCMLevelTest, Levels) {
    struct Case {
        std::string label;
        std::vector<std::uint8_t> bytes;
        float expected;
    };
    auto withOddByte = pcm({4096});
    // Three bytes: one whole sample and a trailing byte that must not be read as half a sample.
    withOddByte.push_back(0x7F);
    const std::vector<Case> cases = {
        {"empty", {}, 0.0f},
        {"one byte", {0xFF}, 0.0f},
        {"silence", pcm({0, 0, 0, 0}), 0.0f},
        {"a quarter of full scale reaches the cap", pcm({8192}), 1.0f},
        {"an eighth of full scale is about half", pcm({4096}), static_cast<float>(4.0 * 4096 / 32767.0)},
        {"negative samples count as their magnitude", pcm({-4096, 4096}),
         static_cast<float>(4.0 * 4096 / 32767.0)},
        {"full scale both ways is capped", pcm({32767, -32768}), 1.0f},
        {"a trailing odd byte is ignored", withOddByte, static_cast<float>(4.0 * 4096 / 32767.0)},
        {"root mean square, not mean", pcm({1000, 0, 0, 0}),
         static_cast<float>(4.0 * std::sqrt(0.25) * 1000 / 32767.0)},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(PCMLevel::level(c.bytes), c.expected) << c.label;
    }
    EXPECT_NEAR(PCMLevel::level(pcm({4096})), 0.50002f, 1e-5f);
}

TEST(PCMLevelTest, ReadsSamplesAtAnyAlignment) {
    // Chunks arrive as byte buffers; a sample may start at an odd address.
    std::vector<std::uint8_t> buffer = {0xAA};
    const auto samples = pcm({2048, -2048, 2048});
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    // The span starts one byte into the buffer, so every sample begins at an odd address. The
    // level must still match three samples of magnitude 2048.
    const std::span<const std::uint8_t> unaligned(buffer.data() + 1, samples.size());
    EXPECT_FLOAT_EQ(PCMLevel::level(unaligned), static_cast<float>(4.0 * 2048 / 32767.0));
}

}  // namespace
}  // namespace tellwick
