#pragma once

namespace tellwick {

// Why the microphone reads as missing, as far as the reading can tell.
enum class MicrophoneGap {
    unexplained,
    // The default input only replays what an output plays; Tellwick never records the desktop.
    speakerMonitor,
};

// A snapshot of the three permissions dictation needs.
struct PermissionState {
    bool microphone = false;
    // Key events can be watched (an X11 session with XInput 2.1 or newer).
    bool inputMonitoring = false;
    // Text can be read and inserted (XTest present and the accessibility bus enabled).
    bool accessibility = false;
    // Always unexplained while the microphone is granted.
    MicrophoneGap microphoneGap = MicrophoneGap::unexplained;

    bool allGranted() const { return microphone && inputMonitoring && accessibility; }
    bool anyMissing() const { return !allGranted(); }

    bool operator==(const PermissionState&) const = default;
};

}  // namespace tellwick
