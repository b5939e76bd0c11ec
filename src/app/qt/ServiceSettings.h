#pragma once

#include <optional>

#include "foundation/DefaultsStore.h"
#include "foundation/ProxyConfig.h"
#include "foundation/TWXError.h"
#include "net/TlsTrust.h"

namespace tellwick {

// Where the service clients connect and whom they trust, read once at launch. When the
// preferences name an endpoint or a certificate authority file that cannot be used, `problem`
// holds why, and no client connects anywhere: each call fails with that error instead.
struct ServiceSettings {
    std::optional<ProxyConfig> endpoints;
    TlsTrust trust;
    std::optional<TWXError> problem;

    // Logs a problem at error in the "app" category.
    static ServiceSettings load(const DefaultsStore& store);
};

}  // namespace tellwick
