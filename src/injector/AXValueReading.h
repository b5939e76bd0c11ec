#pragma once

#include <optional>
#include <string>

namespace tellwick {

// Reads the focused text field and names the frontmost application. Used by the injection
// chain to verify a landing and by correction capture to see the user's edit. Blocking (it talks
// to the accessibility bus and the X server): call it on a worker thread.
class AXValueReading {
  public:
    virtual ~AXValueReading() = default;
    // The focused element's text; nothing when there is no focused element, its value cannot be
    // read, or it is not text.
    virtual std::optional<std::string> focusedValue() = 0;
    // The frontmost application's identifier (on X11 the WM_CLASS class name of the active window);
    // nothing when there is none.
    virtual std::optional<std::string> frontmostBundleID() = 0;
};

}  // namespace tellwick
