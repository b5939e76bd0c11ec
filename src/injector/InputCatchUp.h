#pragma once

#include <memory>

namespace tellwick {

// Tells when the window that takes the keyboard's input has handled everything posted to it so
// far. A window handles its events in order, so once it has answered a message sent after the last
// key (the paste key included), it has read every key before it: until then a field that holds
// still may only be a busy window that has not got to the rest yet. Blocking (it asks the display
// server); called from the chain's thread.
class InputCatchUp {
  public:
    // One question, asked once the posting is over.
    class Check {
      public:
        virtual ~Check() = default;
        // Whether the window has answered, or is gone (nobody is left to read); never waits.
        virtual bool caughtUp() = 0;
    };

    virtual ~InputCatchUp() = default;
    // Asks the window that has the focus now. Nothing where no answer can come (a window that
    // answers no such message, no display): the field alone tells then.
    virtual std::unique_ptr<Check> ask() = 0;
};

}  // namespace tellwick
