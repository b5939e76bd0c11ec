#pragma once

#include <cstdint>
#include <span>

namespace tellwick::PCMLevel {

// The meter level, 0 to 1, of 16-bit little-endian PCM: the smaller of 1 and four times the root
// mean square of the samples over 32767. A trailing odd byte is ignored; fewer than two bytes
// give 0.
float level(std::span<const std::uint8_t> bytes);

}  // namespace tellwick::PCMLevel
