#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/SerialWorker.h"
#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/AXValueWriting.h"
#include "injector/FieldContentReading.h"

namespace tellwick {

class AtspiConnections;
class FocusedFieldFinder;
class X11Display;

// Reads and writes the focused text field through AT-SPI and names the frontmost application
// from X11. libatspi is not thread-safe, so every call runs on one thread of this object's own,
// which sets libatspi up (`AtspiConnections`) and finds the field (`FocusedFieldFinder`). One
// reader at a time: libatspi's state is process-wide. `sleeper` paces the short wait for a window
// met for the first time to publish its content.
class SystemAXValueReader final : public AXFieldReading, public AXValueWriting, public FieldContentReading {
  public:
    explicit SystemAXValueReader(std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>());
    ~SystemAXValueReader() override;

    std::optional<std::string> focusedValue() override;
    std::optional<std::string> frontmostBundleID() override;
    std::optional<FocusedField> focusedField() override;
    // With the field's own value from the same look. Each call to the application waits no longer
    // than what is left of `within`, and the answer is given up once `within` has passed.
    std::optional<FieldContent> focusedContent(std::chrono::milliseconds within) override;
    std::optional<TWXError> insert(const std::string& text) override;

  private:
    std::shared_ptr<Sleeper> sleeper_;
    // Made, used and destroyed on the thread only:
    std::unique_ptr<X11Display> display_;
    std::unique_ptr<AtspiConnections> connections_;
    std::unique_ptr<FocusedFieldFinder> finder_;
    SerialWorker thread_;
};

}  // namespace tellwick
