/*
 * Turns a failed token request's captured exception into a TWXError. A thrown TWXError comes back
 * as it was; a std::exception gives its what() text, and anything else gives "unknown error", both
 * as sessionExpired.
 */
#include "foundation/AccessTokenProvider.h"

namespace tellwick {

TWXError tokenProviderFailure(std::exception_ptr failure, std::string_view detailPrefix) {
    std::string description = "unknown error";
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const TWXError& error) {
        return error;
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
    }
    return TWXError(TWXError::Code::sessionExpired, "Your session expired \u2014 sign in again.",
                    std::string(detailPrefix) + description);
}

}  // namespace tellwick
