#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "injector/linux/SelectionConnection.h"

namespace tellwick {

// One target's bytes, and the type they are served as.
struct ServedTarget {
    std::string bytes;
    std::string type;
};
// What a selection holds, by target name.
using SelectionContents = std::map<std::string, ServedTarget>;

// Our side as the selection's owner: takes the selection with contents of ours, serves them to
// every client that asks (TARGETS, TIMESTAMP and MULTIPLE included), and lets it go. X11 keeps no
// selection contents itself, so they exist only for as long as we serve them. Runs on the
// connection's pumping thread.
class SelectionOwner {
  public:
    SelectionOwner(SelectionConnection& connection, std::chrono::milliseconds replyTimeout)
        : connection_(connection), replyTimeout_(replyTimeout) {}

    bool owning() const { return owning_; }
    const SelectionContents& contents() const { return owned_; }
    // Requests for our contents answered so far; readable from any thread.
    std::int64_t requestCount() const { return requests_.load(); }

    // Takes the selection with `contents`; our own change is counted before this returns.
    void own(SelectionContents contents);
    // Gives up the selection while it is still ours.
    void letGo();
    // A SelectionRequest or SelectionClear for our window.
    void handle(const XEvent& event);

  private:
    void serve(const XEvent& request);
    // Puts our contents for `target` on the requestor's property; false when we have none.
    bool convert(unsigned long requestor, unsigned long target, unsigned long property);
    bool convertMultiple(unsigned long requestor, unsigned long property);

    SelectionConnection& connection_;
    std::chrono::milliseconds replyTimeout_;
    SelectionContents owned_;
    bool owning_ = false;
    unsigned long ownedSince_ = 0;
    std::atomic<std::int64_t> requests_{0};
};

}  // namespace tellwick
