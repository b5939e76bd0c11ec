#pragma once

#include <exception>
#include <string>

namespace tellwick {

// The text a log line carries for a caught error: a TWXError's debugDetail, otherwise the
// error's own description.
std::string describeError(const std::exception_ptr& error);

}  // namespace tellwick
