/*
 * Rethrows the stored error to pick its log text by type, with "unknown error" for anything not
 * derived from std::exception.
 */
#include "auth/ErrorDescription.h"

#include <stdexcept>

#include "foundation/TWXError.h"

namespace tellwick {

std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TWXError& e) {
        return e.debugDetail;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tellwick
