#pragma once

#include <functional>

#include "foundation/Observable.h"

namespace tellwick {

// Tells when the machine has woken from sleep.
class WakeNotifier {
  public:
    virtual ~WakeNotifier() = default;
    // The handler runs on the notifier's own thread after each wake, until the subscription is
    // dropped; once it is dropped the handler is not running and is never called again.
    [[nodiscard]] virtual Subscription observeDidWake(std::function<void()> handler) = 0;
};

}  // namespace tellwick
