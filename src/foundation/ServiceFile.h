#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/DefaultsStore.h"
#include "foundation/TWXError.h"

namespace tellwick {

// A service named outside the user's preferences: the environment variable TELLWICK_SERVICE_FILE
// names a JSON file holding the same service keys the preferences may hold ("proxyHost",
// "authHost", "authPublishableKey", "trustedCAFile"); other keys are ignored. A development
// service started next to the program (scripts/run with the stand-in) points it there without
// writing anything into the user's preferences.
namespace ServiceFile {

inline constexpr const char* environmentVariable = "TELLWICK_SERVICE_FILE";

// Whether the preferences name a service of their own ("proxyHost" or "authHost", of any value).
// Then they win, and the service file is not read.
bool preferencesNameService(const DefaultsStore& preferences);

// The error for a service file that cannot be used: the user is told of the file, the log names
// it and `why`.
TWXError refusal(const std::filesystem::path& file, const std::string& why,
                 TWXError::Code code = TWXError::Code::unexpected);

// The file's service keys as a store, for the same readers and checks as the preferences. The
// file comes from outside: anything but an absolute path to a regular file of at most 64 KiB that
// holds one JSON object throws TWXError (`unexpected`) naming the file and why.
std::unique_ptr<DefaultsStore> read(const std::filesystem::path& file);

}  // namespace ServiceFile

}  // namespace tellwick
