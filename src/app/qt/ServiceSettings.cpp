/*
 * Picks the source of the service keys and reads endpoints and trust from it. Any TWXError becomes
 * a settings value with no endpoints and the error kept as problem.
 */
#include "app/qt/ServiceSettings.h"

#include <memory>

#include "app/qt/TrustedAuthority.h"
#include "foundation/Log.h"
#include "foundation/ServiceFile.h"

namespace tellwick {

ServiceSettings ServiceSettings::load(const DefaultsStore& preferences, const char* serviceFile) {
    ServiceSettings settings;
    // A null or empty variable, or preferences that name a service, keep the preferences as the
    // source.
    const bool fromFile =
        serviceFile != nullptr && *serviceFile != '\0' && !ServiceFile::preferencesNameService(preferences);
    try {
        if (fromFile) {
            Log::app().info("service settings from {} {}", ServiceFile::environmentVariable, serviceFile);
            std::unique_ptr<DefaultsStore> file;
            try {
                file = ServiceFile::read(serviceFile);
                settings.endpoints = ProxyConfig::load(*file);
                settings.trust = trustedAuthority(*file);
            } catch (const TWXError& error) {
                // The preferences' wording would send the user to a file that is not the cause.
                if (file == nullptr) throw;
                // Reached only after the file was read: the error from loading its keys becomes a
                // refusal naming the file, with the same detail and code.
                throw ServiceFile::refusal(serviceFile, error.debugDetail, error.code);
            }
        } else {
            settings.endpoints = ProxyConfig::load(preferences);
            settings.trust = trustedAuthority(preferences);
        }
    } catch (const TWXError& error) {
        Log::app().error("service settings unusable, nothing will connect: {}", error.debugDetail);
        // Cleared because trust may fail after the endpoints have already loaded.
        settings.endpoints.reset();
        settings.problem = error;
    }
    return settings;
}

}  // namespace tellwick
