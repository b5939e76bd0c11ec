#pragma once

#include <memory>

#include "update/UpdateChecker.h"

namespace tellwick {

// This build's version, as the About box and the update check show it.
const char* tellwickVersion();
// The source checkout this program was built from, or empty for a packaged build.
const char* tellwickCheckoutFolder();

// The checker the build asks for: none when no feed was set at build time (updates then come
// through the package manager), else one that reads that feed over HTTPS with the system's
// certificate authorities.
std::shared_ptr<UpdateChecker> makeBuildUpdateChecker();

}  // namespace tellwick
