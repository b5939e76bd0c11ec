#pragma once

#include <gtest/gtest.h>

#include "foundation/TWXError.h"

namespace tellwick::testing {

// The TWXError the call throws; a test failure when it throws none.
template <typename F>
TWXError errorOf(F&& call) {
    try {
        call();
    } catch (const TWXError& e) {
        return e;
    }
    ADD_FAILURE() << "no TWXError thrown";
    return TWXError(TWXError::Code::unexpected, "", "");
}

}  // namespace tellwick::testing
