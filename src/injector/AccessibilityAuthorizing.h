#pragma once

namespace tellwick {

// Whether this process may post synthetic input and read other applications' fields.
class AccessibilityAuthorizing {
  public:
    virtual ~AccessibilityAuthorizing() = default;
    // With `prompt`, a missing grant is requested from the system on the way.
    virtual bool isTrusted(bool prompt) = 0;
};

}  // namespace tellwick
