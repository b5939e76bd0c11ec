/*
 * Sets start-up variables only where the user left them unset or empty, recording each one's
 * earlier state so takeBack() can restore it.
 */
#include "foundation/StartupEnvironment.h"

#include <cstdlib>

namespace tellwick {

void StartupEnvironment::set(const std::string& name, const std::string& value) {
    const char* current = std::getenv(name.c_str());
    if (current && *current) return;
    changed_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
}

void StartupEnvironment::takeBack() {
    for (const auto& [name, before] : changed_) {
        if (before)
            setenv(name.c_str(), before->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Cleared so a second takeBack() changes nothing.
    changed_.clear();
}

}  // namespace tellwick
