/*
 * Turns a failed Outcome's captured exception into one line of text by rethrowing it and catching
 * it by type.
 */
#include "foundation/OffMain.h"

#include "foundation/TWXError.h"

namespace tellwick {

std::string describeFailure(const std::exception_ptr& error) {
    // A null pointer, which a successful Outcome's error() gives, yields a fixed text.
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const TWXError& twx) {
        return twx.debugDetail.empty() ? twx.userMessage : twx.debugDetail;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tellwick
