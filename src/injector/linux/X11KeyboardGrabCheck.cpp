/*
 * Opens the display and probe at the first call, retrying the open on each call until it succeeds,
 * and asks under the mutex.
 */
#include "injector/linux/X11KeyboardGrabCheck.h"

namespace tellwick {

bool X11KeyboardGrabCheck::heldByAnother() {
    std::lock_guard lock(mutex_);
    if (!display_) {
        display_ = X11Display::open();
        if (!display_) return false;
        probe_.emplace(*display_);
    }
    return probe_->heldByAnother();
}

}  // namespace tellwick
