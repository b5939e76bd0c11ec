#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "foundation/TWXError.h"

namespace tellwick {

struct TransportError;

// Every cleanup failure's error value, one function per situation.
namespace CleanupErrors {

// A server "error" event or an HTTP error envelope.
TWXError cleanupError(const std::string& serverCode, const std::string& message);
// The data of a "token" or "error" event was not readable; only its size goes into the detail,
// because it may hold dictated words.
TWXError unreadablePayload(std::size_t rawBytes);
// A line of the event stream went on past `limitBytes` without a line end.
TWXError lineTooLong(std::size_t limitBytes);
TWXError endedWithoutDone(std::size_t characters);
TWXError nonHTTPResponse();
TWXError unparsedHTTPError(int status);
TWXError transport(const TransportError& error);
TWXError tokenProvider(std::exception_ptr failure);

}  // namespace CleanupErrors

}  // namespace tellwick
