#pragma once

#include <cstdlib>

namespace tellwick {

// Seam for quitting: ends the process at once, without running destructors. Components own
// threads blocked in the X server, the sound server and network waits; joining them at quit
// could hang. The store's queued writes are waited for (bounded) before this is called.
class ProcessExit {
  public:
    virtual ~ProcessExit() = default;
    virtual void exitNow() = 0;
};

class ImmediateProcessExit final : public ProcessExit {
  public:
    void exitNow() override { std::_Exit(0); }
};

}  // namespace tellwick
