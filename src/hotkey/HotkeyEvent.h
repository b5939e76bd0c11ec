#pragma once

namespace tellwick {

// What the key tap reports. Key events carry their time in seconds of monotonic uptime, read when
// the key changed.
struct HotkeyEvent {
    enum class Kind {
        hotkeyDown,
        hotkeyUp,
        // Input monitoring was not available when the tap was to be started.
        permissionLost,
        // The key tap could not be installed.
        registrationFailed,
    };

    static HotkeyEvent hotkeyDown(double timestamp) { return {Kind::hotkeyDown, timestamp}; }
    static HotkeyEvent hotkeyUp(double timestamp) { return {Kind::hotkeyUp, timestamp}; }
    static HotkeyEvent permissionLost() { return {Kind::permissionLost, 0}; }
    static HotkeyEvent registrationFailed() { return {Kind::registrationFailed, 0}; }

    Kind kind;
    // Meaningful for hotkeyDown and hotkeyUp only.
    double timestamp;

    bool hasTimestamp() const { return kind == Kind::hotkeyDown || kind == Kind::hotkeyUp; }

    // Key events compare their timestamps as numbers, so a NaN timestamp equals nothing.
    friend bool operator==(const HotkeyEvent& a, const HotkeyEvent& b) {
        if (a.kind != b.kind) return false;
        return !a.hasTimestamp() || a.timestamp == b.timestamp;
    }
};

}  // namespace tellwick
