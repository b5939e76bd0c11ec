#pragma once

#include "onboarding/Relauncher.h"

namespace tellwick {

// Starts the same executable with the same arguments as a process of its own, and quits the Qt
// application through its event loop.
class QtRelauncher final : public Relauncher {
  public:
    bool startNewInstance() override;
    void quitThisInstance() override;
};

}  // namespace tellwick
