#pragma once

#include <atspi/atspi.h>

#include <chrono>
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

// How long one call may wait for an application's answer, and for an application that is starting.
constexpr std::chrono::milliseconds callTimeout{1000};
constexpr std::chrono::milliseconds startupTimeout{5000};

// Sets libatspi's process-wide timeout: `call` for a call, `startupTimeout` for a starting application.
void setTimeout(std::chrono::milliseconds call);

// While it lives, every call waits at most what is left until `deadline` (and never longer than
// `callTimeout`): a look with a bound of its own ends within it, even when the application is slow
// to answer. libatspi's timeout is process-wide; only the reader's thread calls libatspi.
class TimeoutBefore {
  public:
    explicit TimeoutBefore(std::chrono::steady_clock::time_point deadline);
    ~TimeoutBefore();
    TimeoutBefore(const TimeoutBefore&) = delete;
    TimeoutBefore& operator=(const TimeoutBefore&) = delete;

    // True once the deadline has passed; otherwise the next calls wait at most what is left.
    bool passed() const;

  private:
    std::chrono::steady_clock::time_point deadline_;
};

bool hasState(AtspiAccessible* object, AtspiStateType state);

// Calls `visit` with each child of `node` that could be fetched, in order, until it returns false;
// false when it did.
bool forEachChild(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit);

// The whole text; nothing when it cannot be read.
std::optional<std::string> textOf(AtspiText* text);

}  // namespace tellwick::AtspiCalls
