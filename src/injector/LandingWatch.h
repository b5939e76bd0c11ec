#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/AXValueReading.h"
#include "injector/InputCatchUp.h"

namespace tellwick {

struct LandingTiming {
    // First wait, counted from the end of posting.
    std::chrono::milliseconds settleDelay{200};
    // Then the field is read again this often...
    std::chrono::milliseconds pollInterval{50};
    // ...until it holds the text, or has not moved for this long (on the clock, reads included).
    // A field that still reads as before, or holds part of the input, is watched to the end: a
    // slow target may not have handled all of it yet (a browser's accessible text may lag behind
    // the keys it took by seconds on a busy desktop), and trying another technique would insert
    // the text twice. Where the window can tell that it has caught up with the input, this counts
    // only from then.
    std::chrono::milliseconds stableTimeout{1000};
    // A field that never holds still (a terminal printing), or a window that never catches up with
    // the input, is watched no longer than this after the settle delay.
    std::chrono::milliseconds longestWatch{10000};
};

// Waits for the focused field to take in posted input and returns its value then (nothing when
// unreadable). Returns no answer at all when the wait was cancelled.
class LandingWatch {
  public:
    LandingWatch(AXValueReading& reader, Sleeper& sleeper, const UptimeClock& clock, LandingTiming timing)
        : reader_(reader), sleeper_(sleeper), clock_(clock), timing_(timing) {}

    struct Watched {
        std::optional<std::string> value;
        // Some read differed from the value before: the input may have reached the field.
        bool changed = false;
    };

    // Ends at the first read that `holdsText`: a field seen holding the text has received it, and
    // what the user does to it afterwards is not part of the insertion. With `screen`, each value is
    // read without the blank rows at its end. With `catchUp` (asked once the posting was over), a
    // window still working through its keys is waited for: neither a field that holds still nor a
    // read that fails (a busy window answers nothing) ends the watch before it has caught up.
    std::optional<Watched> afterValue(const std::optional<std::string>& before, std::stop_token stop,
                                      bool screen, const std::function<bool(const std::string&)>& holdsText,
                                      InputCatchUp::Check* catchUp = nullptr);

  private:
    AXValueReading& reader_;
    Sleeper& sleeper_;
    const UptimeClock& clock_;
    LandingTiming timing_;
};

}  // namespace tellwick
