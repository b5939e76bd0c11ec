#pragma once

namespace tellwick {

// Seam for the shell: the "Check for Updates…" command. The factory may return none, and the
// command then does nothing.
class UpdateCommand {
  public:
    virtual ~UpdateCommand() = default;
    virtual void checkForUpdates() = 0;
};

}  // namespace tellwick
