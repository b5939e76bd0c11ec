#include "app/qt/TrustedAuthority.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/AppPreferences.h"
#include "foundation/TWXError.h"

namespace tellwick {

TlsTrust trustedAuthority(const DefaultsStore& store) {
    const auto file = AppPreferences::trustedCAFile(store);
    if (!file) return TlsTrust::systemStore();

    const auto refuse = [&](const std::string& why) {
        return TWXError(TWXError::Code::networkUnreachable,
                        "Tellwick can't read the certificate authority file set in its preferences "
                        "(\"trustedCAFile\"), so it won't connect to the service.",
                        "trustedCAFile " + *file + ": " + why);
    };
    std::error_code error;
    const auto status = std::filesystem::status(*file, error);
    if (error || !std::filesystem::exists(status)) throw refuse("no such file");
    if (!std::filesystem::is_regular_file(status)) throw refuse("not a regular file");
    std::ifstream in(*file, std::ios::binary);
    char first = 0;
    if (!in || !in.get(first)) throw refuse("unreadable or empty");
    return TlsTrust::onlyAuthorityIn(*file);
}

}  // namespace tellwick
