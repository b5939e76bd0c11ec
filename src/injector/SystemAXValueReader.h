#pragma once

#include <memory>

#include "injector/AXFieldReading.h"
#include "injector/AXValueWriting.h"
#include "injector/SerialThread.h"

namespace tellwick {

class X11Display;

// Reads and writes the focused text field through AT-SPI and names the frontmost application
// from X11. libatspi is not thread-safe, so every call runs on one thread of this object's own.
// The focused element is looked up only in the application that owns the active window, since
// another application's element can still claim the focus long after it lost it.
class SystemAXValueReader final : public AXFieldReading, public AXValueWriting {
  public:
    SystemAXValueReader();
    ~SystemAXValueReader() override;

    std::optional<std::string> focusedValue() override;
    std::optional<std::string> frontmostBundleID() override;
    std::optional<FocusedField> focusedField() override;
    // Over the selection, else at the caret. Never writes the text alone over a field it could
    // not read: that would delete what the user had there.
    std::optional<TWXError> insert(const std::string& text) override;

  private:
    std::unique_ptr<X11Display> display_;  // used on the thread only
    bool atspiReady_ = false;
    SerialThread thread_;
};

}  // namespace tellwick
