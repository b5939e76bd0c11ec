#pragma once

#include <memory>
#include <vector>

#include "foundation/SerialWorker.h"
#include "injector/AXFieldReading.h"
#include "injector/AXValueWriting.h"

struct DBusConnection;
struct _AtspiAccessible;

namespace tellwick {

class X11Display;

// Reads and writes the focused text field through AT-SPI and names the frontmost application
// from X11. libatspi is not thread-safe, so every call runs on one thread of this object's own,
// which also dispatches libatspi's bus traffic on a GLib main context of its own: the process's
// default context belongs to whatever main loop the main thread runs (Qt's among them). That loop
// is held still while libatspi's connections move off the default context, where libatspi first
// attaches them. One reader at a time: libatspi's state is process-wide.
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
    // Used on the thread only:
    void adoptConnectionOf(_AtspiAccessible* app);
    std::unique_ptr<X11Display> display_;
    struct DBusConnectionUnref {
        void operator()(DBusConnection* c) const;
    };
    std::vector<std::unique_ptr<DBusConnection, DBusConnectionUnref>> adopted_;
    bool atspiReady_ = false;
    SerialWorker thread_;
};

}  // namespace tellwick
