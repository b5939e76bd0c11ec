#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/TWXError.h"

namespace tellwick {

// The error of a refused code request ("otp") or code check ("verify").
struct OTPErrorMapper {
    static TWXError map(int status, const std::optional<std::string>& message, std::string_view operation);
};

}  // namespace tellwick
