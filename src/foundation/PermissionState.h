#pragma once

namespace tellwick {

// A snapshot of the three permissions dictation needs.
struct PermissionState {
    bool microphone = false;
    // Key events can be watched (an X11 session with XInput 2.1 or newer).
    bool inputMonitoring = false;
    // Text can be read and inserted (XTest present and the accessibility bus enabled).
    bool accessibility = false;

    bool allGranted() const { return microphone && inputMonitoring && accessibility; }
    bool anyMissing() const { return !allGranted(); }

    bool operator==(const PermissionState&) const = default;
};

}  // namespace tellwick
