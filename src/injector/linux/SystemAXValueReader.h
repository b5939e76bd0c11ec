#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/SerialWorker.h"
#include "foundation/Sleeper.h"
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
// another application's element can still claim the focus long after it lost it; and it is a field
// only when it takes text (a focused document or container is not one).
// Some applications (Chromium) publish their content only once someone asks about a window, so
// each window is asked for its attributes when first met; `sleeper` paces the short wait for its
// content to appear.
class SystemAXValueReader final : public AXFieldReading, public AXValueWriting {
  public:
    explicit SystemAXValueReader(std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>());
    ~SystemAXValueReader() override;

    std::optional<std::string> focusedValue() override;
    std::optional<std::string> frontmostBundleID() override;
    std::optional<FocusedField> focusedField() override;
    // What the focused field shows, also where `focusedValue` gives nothing because the text lies
    // in child objects (a rich editor's paragraphs and links): the text of the field and of every
    // object inside it, which tells whether the field changed, not what it holds; with the
    // field's own value from the same look. Nothing when there is no focused field or it holds
    // too many objects to read.
    std::optional<FieldContent> focusedContent();
    // Over the selection, else at the caret. Never writes the text alone over a field it could
    // not read: that would delete what the user had there.
    std::optional<TWXError> insert(const std::string& text) override;

  private:
    // Used on the thread only:
    void adoptConnectionOf(_AtspiAccessible* app);
    // True when the window had not been met before (and has now been asked about).
    bool meetWindow(_AtspiAccessible* window);
    struct ObjectUnref {
        void operator()(_AtspiAccessible* object) const;
    };
    // The focused field's object; nothing when there is none.
    std::unique_ptr<_AtspiAccessible, ObjectUnref> focusedObject();
    std::shared_ptr<Sleeper> sleeper_;
    std::set<std::string> metWindows_;
    std::unique_ptr<X11Display> display_;
    struct DBusConnectionUnref {
        void operator()(DBusConnection* c) const;
    };
    std::vector<std::unique_ptr<DBusConnection, DBusConnectionUnref>> adopted_;
    bool atspiReady_ = false;
    SerialWorker thread_;
};

}  // namespace tellwick
