#pragma once

namespace tellwick {

// Seam for the shell: the "Check for Updates…" command. The factory may return none, and the
// command then does nothing.
class UpdateChecker {
  public:
    virtual ~UpdateChecker() = default;
    virtual void checkForUpdates() = 0;
};

}  // namespace tellwick
