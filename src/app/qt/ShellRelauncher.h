#pragma once

#include "onboarding/Relauncher.h"

namespace tellwick {

class SingleInstance;

// Starts Tellwick again for onboarding. The running copy first gives up its claim, or the new
// copy would hand over to it and end; it then quits the way Quit does, at once.
class ShellRelauncher final : public Relauncher {
  public:
    // `instance` may be null (nothing to give up) and must outlive the relauncher.
    explicit ShellRelauncher(SingleInstance* instance) : instance_(instance) {}

    bool startNewInstance() override;
    void quitThisInstance() override;

  private:
    SingleInstance* instance_;
};

}  // namespace tellwick
