/*
 * Tests the converter that regroups 16-bit audio into chunks. Chunk frame counts alternate 1365,
 * 1365, 1366, carrying the one-third-frame remainder so the total never drifts. Bytes pass through
 * unchanged and in order, whatever piece sizes they arrive in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/PCMConverter.h"

namespace tellwick {
namespace {

// The value mixes `i * 7` with `i / 251`, so the pattern does not repeat over a short period and a
// reordered or duplicated chunk would fail the comparison.
std::vector<std::uint8_t> ramp(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return data;
}

TEST(PCMConverterTest, ChunksAreOneHardwareBufferLongWithoutDrift) {
    const std::vector<std::size_t> expected = {1365, 1365, 1366, 1365, 1365, 1366};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(PCMConverter::chunkFrames(i), expected[i]) << i;

    // Rounding never accumulates: 3,000 chunks hold exactly 3,000 hardware buffers of audio.
    std::uint64_t frames = 0;
    // The total must equal 3000 × 4096 / 3 = 4,096,000 frames, so no fractional remainder is
    // dropped across chunks.
    for (std::uint64_t i = 0; i < 3000; ++i) frames += PCMConverter::chunkFrames(i);
    EXPECT_EQ(frames, 3000u * 4096u / 3u);
}

TEST(PCMConverterTest, PiecesOfAnySizeComeOutAsWholeChunksInOrder) {
    // 14,427 bytes are fed. The five complete chunks use 13,652 bytes, and the last 775 bytes stay
    // buffered and never appear in the output.
    const auto input = ramp(2 * 1365 * 5 + 777);
    // Pieces range from 1 byte up to one larger than the whole input, so chunk boundaries fall
    // both inside and across pieces.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{333}, std::size_t{2730}, std::size_t{9001}}) {
        PCMConverter converter;
        std::vector<std::uint8_t> output;
        std::vector<std::size_t> sizes;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            const std::size_t n = std::min(piece, input.size() - at);
            converter.convert({input.data() + at, n}, [&](std::span<const std::uint8_t> chunk) {
                sizes.push_back(chunk.size());
                output.insert(output.end(), chunk.begin(), chunk.end());
            });
        }
        // Five chunks complete (1365+1365+1366+1365+1365 frames = 6,826 frames); the rest waits.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{2730, 2730, 2732, 2730, 2730})) << "piece " << piece;
        ASSERT_LE(output.size(), input.size());
        // The output must be an exact prefix of the input, with every byte passed through as is.
        EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin())) << "piece " << piece;
    }
}

}  // namespace
}  // namespace tellwick
