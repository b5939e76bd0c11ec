#include "app/qt/ServiceSettings.h"

#include "app/qt/TrustedAuthority.h"
#include "foundation/Log.h"

namespace tellwick {

ServiceSettings ServiceSettings::load(const DefaultsStore& store) {
    ServiceSettings settings;
    try {
        settings.endpoints = ProxyConfig::load(store);
        settings.trust = trustedAuthority(store);
    } catch (const TWXError& error) {
        Log::app().error("service settings unusable, nothing will connect: {}", error.debugDetail);
        settings.endpoints.reset();
        settings.problem = error;
    }
    return settings;
}

}  // namespace tellwick
