#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "injector/linux/SelectionConnection.h"
#include "injector/linux/SelectionOwner.h"

namespace tellwick {

// Our side as a paster: asks the selection's owner for its contents, target by target, and takes
// large contents in pieces (INCR). Runs on the connection's pumping thread, which goes on serving
// our own selection while it waits.
class SelectionFetcher {
  public:
    SelectionFetcher(SelectionConnection& connection, std::chrono::milliseconds replyTimeout)
        : connection_(connection), replyTimeout_(replyTimeout) {}

    // Every target the owner lists, apart from those that describe the selection rather than hold
    // its contents. Nothing when the owner does not answer for its list.
    std::optional<SelectionContents> fetchAll();

  private:
    // The bytes of one target, and the type they came as.
    std::optional<std::string> fetch(unsigned long target, unsigned long* type);
    std::optional<std::string> readProperty(unsigned long property, unsigned long* type, int* format);

    SelectionConnection& connection_;
    std::chrono::milliseconds replyTimeout_;
};

}  // namespace tellwick
