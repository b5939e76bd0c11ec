#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "foundation/TWXError.h"

namespace tellwick {

// What the recognition client hands its owner. `session` is the serial number that
// ProxyWebSocketASR::start returned for the session that produced the event: an event already
// queued for the owner's thread when its session was cancelled can be recognised and dropped.
struct ASREvent {
    struct Partial {
        std::string text;
        std::optional<std::string> language;
    };
    struct Final {
        std::string text;
        std::optional<std::string> language;
    };
    struct Error {
        TWXError error;
    };
    struct Done {};

    std::uint64_t session = 0;
    std::variant<Partial, Final, Error, Done> value;
};

}  // namespace tellwick
