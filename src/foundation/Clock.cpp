/*
 * Provides the real clocks and identifier maker behind the Clock aliases.
 */
#include "foundation/Clock.h"

#include <uuid/uuid.h>

#include <chrono>
#include <ctime>

namespace tellwick {

WallClock systemWallClock() {
    return [] {
        // The epoch of system_clock is the Unix epoch; converting to duration<double> gives
        // seconds with fraction.
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since).count();
    };
}

UptimeClock systemUptimeClock() {
    return [] {
        timespec ts{};
        // CLOCK_MONOTONIC is not moved by wall-clock changes, so differences between readings stay
        // valid.
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
}

std::string makeUuidString() {
    uuid_t id;
    uuid_generate_random(id);
    // A UUID's text form takes 36 characters, and uuid_unparse_upper adds a terminating NUL.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

IdMaker uuidMaker() {
    return [] { return makeUuidString(); };
}

}  // namespace tellwick
