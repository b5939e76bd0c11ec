#include "hotkey/linux/X11KeyboardTapPlatform.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "hotkey/linux/X11TapRunLoop.h"

namespace tellwick {

namespace {

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (wayland && *wayland);
}

}  // namespace

bool X11KeyboardTapPlatform::preflightListenEventAccess() {
    if (isWaylandSession()) return false;
    // The same checks a real tap makes, on a connection closed again at once.
    std::string failure;
    return X11KeyboardTap::open([](std::uint64_t) {}, failure) != nullptr;
}

std::shared_ptr<TapRunLoop> X11KeyboardTapPlatform::makeRunLoop() {
    return std::make_shared<X11TapRunLoop>();
}

}  // namespace tellwick
