#pragma once

namespace tellwick {

// Tells whether another client holds the keyboard (a password prompt grabs it while it is up):
// every key posted then goes to that client, whichever field has the focus, so nothing may be
// typed or pasted. Blocking (it asks the display server); called from the chain's thread.
class KeyboardGrabCheck {
  public:
    virtual ~KeyboardGrabCheck() = default;
    virtual bool heldByAnother() = 0;
};

}  // namespace tellwick
