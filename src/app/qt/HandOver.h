#pragma once

#include <optional>
#include <string>

// What a later start needs to hand itself over to the running copy, in plain C++ and libc: the
// `tellwick` a user starts links nothing else, so a start that only hands over loads no Qt, no X
// library and none of the program's other libraries (loading those is most of a start's cost).
namespace tellwick::handover {

// The one line a later start sends; the running copy ignores anything else.
inline constexpr char kAnotherStartLine[] = "show\n";
// What a start that handed over says on standard output.
inline constexpr char kHandedOverNotice[] =
    "Tellwick is already running: its window has been brought to the front.\n";

// The name the lock file and the socket of the copy on `display` share in their folder. The
// folder may be shared by every display of the user, and ":10", ":10.0" and "unix:10" name one.
std::string fileStem(const std::optional<std::string>& display);

// Sends the line to a copy already listening in `folder` for `display`; true once it was sent.
// It only connects: nothing is made, removed or waited for, and a folder that is not the user's
// alone (mode 0700) is not used. False means "not handed over here", never "nothing runs".
bool tellListeningCopy(const std::string& folder, const std::optional<std::string>& display);

}  // namespace tellwick::handover
