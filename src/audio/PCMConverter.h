#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tellwick {

// Cuts a stream of 16 kHz mono signed 16-bit little-endian audio into chunks of one hardware
// buffer each (4,096 frames at 48 kHz, about 85.3 ms: 1,365 or 1,366 frames), because the
// voice gate counts chunks of that length. Keeps the remainder between calls; never flushed.
class PCMConverter {
  public:
    static constexpr double targetSampleRate = 16000.0;

    // Appends the audio and calls onChunk for every chunk it completes, in order.
    void convert(std::span<const std::uint8_t> pcm,
                 const std::function<void(std::span<const std::uint8_t> chunk)>& onChunk);

    // Frames in the chunk with the given index (0-based): 1,365, 1,365, 1,366, repeating.
    static std::size_t chunkFrames(std::uint64_t index);

  private:
    std::vector<std::uint8_t> pending_;
    std::uint64_t chunkIndex_ = 0;
};

}  // namespace tellwick
