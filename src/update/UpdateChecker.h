#pragma once

#include <stop_token>
#include <string>

namespace tellwick {

struct UpdateCheckResult {
    enum class Kind { upToDate, available, failed };
    Kind kind = Kind::failed;
    std::string version;  // available: the newer version
    std::string url;      // available: its https download page
    std::string reason;   // failed: for the log, never shown

    bool operator==(const UpdateCheckResult&) const = default;
};

// Asks whether a newer version exists. Blocking: never on the main thread.
class UpdateChecker {
  public:
    virtual ~UpdateChecker() = default;
    virtual UpdateCheckResult check(std::stop_token stop) = 0;
};

}  // namespace tellwick
