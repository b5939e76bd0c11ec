/*
 * Computes a meter level from raw 16-bit little-endian PCM bytes. It rebuilds each sample,
 * averages the squares of the normalised samples, and scales the root mean square by four, clipped
 * at 1.
 */
#include "foundation/PCMLevel.h"

#include <algorithm>
#include <cmath>

namespace tellwick::PCMLevel {

float level(std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() / 2;
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Assembled from bytes: audio buffers need not be aligned for int16_t.
        const auto sample =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        const double x = sample / 32767.0;
        sum += x * x;
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // Example: a constant sample of 8192 gives x ≈ 0.25, rms 0.25 and level 1.0; a constant 4096
    // gives about 0.5.
    return static_cast<float>(std::min(1.0, 4.0 * rms));
}

}  // namespace tellwick::PCMLevel
