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

    // The service keys come from the preferences when they name a service, otherwise from
    // `serviceFile` (the value of TELLWICK_SERVICE_FILE) when it is set, otherwise from the
    // preferences and the build settings. Logs a problem at error in the "app" category.
    static ServiceSettings load(const DefaultsStore& preferences, const char* serviceFile = nullptr);
};

}  // namespace tellwick
