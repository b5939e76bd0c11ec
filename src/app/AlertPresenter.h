#pragma once

#include <cstddef>
#include <functional>

#include "app/Alert.h"

namespace tellwick {

// Seam for the shell: shows an alert without blocking (a dialog opened, never run in a nested
// event loop, so no core handler ever runs inside another), brings the application to the front,
// and once the user answers calls `onChoice` on the main thread with the index of the button
// chosen in `alert.buttons`. Closing the dialog otherwise counts as the last button.
class AlertPresenter {
  public:
    using Choice = std::function<void(std::size_t button)>;

    virtual ~AlertPresenter() = default;
    virtual void present(const Alert& alert, Choice onChoice) = 0;
};

}  // namespace tellwick
