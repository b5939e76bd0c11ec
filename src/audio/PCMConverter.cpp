#include "audio/PCMConverter.h"

namespace tellwick {

namespace {
// A hardware buffer of 4,096 frames at 48 kHz, as frames at 16 kHz: 4,096 / 3.
constexpr std::uint64_t hardwareFrames = 4096;
constexpr std::uint64_t rateRatio = 3;
}  // namespace

std::size_t PCMConverter::chunkFrames(std::uint64_t index) {
    // Boundaries at floor(k * 4096 / 3) keep the average exact with no drift.
    return static_cast<std::size_t>((index + 1) * hardwareFrames / rateRatio -
                                    index * hardwareFrames / rateRatio);
}

void PCMConverter::convert(std::span<const std::uint8_t> pcm,
                           const std::function<void(std::span<const std::uint8_t> chunk)>& onChunk) {
    pending_.insert(pending_.end(), pcm.begin(), pcm.end());
    std::size_t offset = 0;
    for (;;) {
        const std::size_t bytes = chunkFrames(chunkIndex_) * 2;
        if (pending_.size() - offset < bytes) break;
        onChunk(std::span<const std::uint8_t>(pending_.data() + offset, bytes));
        offset += bytes;
        ++chunkIndex_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace tellwick
