#pragma once

#include <functional>
#include <string>

namespace tellwick {

// Seconds since 1970-01-01 00:00:00 UTC, with fraction.
using WallClock = std::function<double()>;
// Seconds of monotonic uptime, with fraction (the hotkey timestamps' clock).
using UptimeClock = std::function<double()>;
// A new unique identifier per call.
using IdMaker = std::function<std::string()>;

WallClock systemWallClock();
UptimeClock systemUptimeClock();
// Upper-case UUID text, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
IdMaker uuidMaker();
std::string makeUuidString();

}  // namespace tellwick
