#pragma once

namespace tellwick {

// Starts this program again and ends this instance: the hotkey's key watch only begins at launch.
class Relauncher {
  public:
    virtual ~Relauncher() = default;
    // True when the new instance was started.
    virtual bool startNewInstance() = 0;
    // Ends this instance once the main loop gets to it.
    virtual void quitThisInstance() = 0;
};

}  // namespace tellwick
