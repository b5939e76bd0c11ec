#pragma once

#include <optional>

namespace tellwick {

// What the X server of $DISPLAY offers for watching keys and sending synthetic ones.
struct X11InputExtensions {
    struct Version {
        int major = 0;
        int minor = 0;
    };
    bool displayOpened = false;
    std::optional<Version> xinput;  // the XInput version the server speaks with us
    bool xtest = false;
};

// Opens its own connection for the read and closes it again.
X11InputExtensions readX11InputExtensions();

}  // namespace tellwick
