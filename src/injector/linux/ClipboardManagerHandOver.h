#pragma once

#include <chrono>

#include "injector/linux/SelectionConnection.h"
#include "injector/linux/SelectionOwner.h"

namespace tellwick {

// Hands the CLIPBOARD we serve to the desktop's clipboard manager, as Qt and GTK applications do
// with their copies when they quit: the ICCCM CLIPBOARD_MANAGER owner is asked to SAVE_TARGETS and
// fetches them while the connection goes on serving, for at most the given time. Without a
// manager the contents end with us. Runs on the connection's pumping thread.
class ClipboardManagerHandOver {
  public:
    ClipboardManagerHandOver(SelectionConnection& connection, std::chrono::milliseconds replyTimeout,
                             std::chrono::milliseconds timeout)
        : connection_(connection), replyTimeout_(replyTimeout), timeout_(timeout) {}

    // Does nothing unless `owner` serves CLIPBOARD with some contents: managers keep no other.
    void handOver(const SelectionOwner& owner);

  private:
    SelectionConnection& connection_;
    std::chrono::milliseconds replyTimeout_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tellwick
