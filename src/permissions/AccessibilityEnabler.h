#pragma once

namespace tellwick {

// Turns on the desktop's accessibility interface, which text insertion needs. It changes a
// desktop-wide setting: call it only after the user agreed to exactly that.
class AccessibilityEnabler {
  public:
    virtual ~AccessibilityEnabler() = default;
    // Blocking and bounded in time; never on the main thread. True when it is on afterwards.
    virtual bool enable() = 0;
};

}  // namespace tellwick
