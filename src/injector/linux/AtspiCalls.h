#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <optional>
#include <string>

#include "glib/GLibHandles.h"

// What every look into libatspi's objects shares: a call's error, an object's states, its children
// and its text. Used on the reader's thread only, like everything of libatspi.
namespace tellwick::AtspiCalls {

// One GError slot per call; its code is the status number of a failed call.
class Error {
  public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { GErrorPtr owned(raw_); }

    GError** out() { return &raw_; }
    bool failed() const { return raw_ != nullptr; }
    int status() const { return raw_ ? raw_->code : -1; }

  private:
    GError* raw_ = nullptr;
};

bool hasState(AtspiAccessible* object, AtspiStateType state);

// Calls `visit` with each child of `node` that could be fetched, in order, until it returns false;
// false when it did.
bool forEachChild(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit);

// The whole text; nothing when it cannot be read.
std::optional<std::string> textOf(AtspiText* text);

}  // namespace tellwick::AtspiCalls
