#pragma once

#include <memory>

#include "foundation/Sleeper.h"
#include "glib/GLibHandles.h"
#include "injector/linux/ChromiumWake.h"

struct _AtspiAccessible;

namespace tellwick {

class AtspiConnections;
class X11Display;

// Finds the focused text field's object. It is looked up only in the application that owns the
// active window (`display` names it; without a display, in every application), since another
// application's element can still claim the focus long after it lost it; and it is a field only
// when it takes text (a focused document or container is not one). A window met for the first
// time is woken (`ChromiumWake`) and given a short wait, paced by `sleeper`, to publish its
// content. Used on the thread that owns `connections`.
class FocusedFieldFinder {
  public:
    FocusedFieldFinder(AtspiConnections& connections, X11Display* display, std::shared_ptr<Sleeper> sleeper);

    // Nothing when there is no focused field or libatspi cannot be used.
    GRef<_AtspiAccessible> find();

  private:
    struct Look;
    Look look();

    AtspiConnections& connections_;
    X11Display* display_;
    std::shared_ptr<Sleeper> sleeper_;
    ChromiumWake wake_;
};

}  // namespace tellwick
