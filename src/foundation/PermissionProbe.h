#pragma once

#include <string_view>

#include "foundation/PermissionState.h"

namespace tellwick {

// Reads the three permissions dictation needs, without prompting. Each read is bounded in time:
// a hung sound server or bus reads as "missing", never as a frozen caller.
class PermissionProbe {
  public:
    struct MicrophoneReading {
        bool granted = false;
        MicrophoneGap gap = MicrophoneGap::unexplained;
    };

    virtual ~PermissionProbe() = default;
    virtual bool microphone() = 0;
    virtual bool inputMonitoring() = 0;
    virtual bool accessibility() = 0;
    // The microphone and, when it is missing, why: one read. A probe that cannot tell why keeps
    // this one.
    virtual MicrophoneReading readMicrophone() { return {microphone(), MicrophoneGap::unexplained}; }

    // The three reads in order: microphone, Input Monitoring, Accessibility.
    PermissionState current() {
        PermissionState state;
        const MicrophoneReading microphone = readMicrophone();
        state.microphone = microphone.granted;
        state.microphoneGap = microphone.granted ? MicrophoneGap::unexplained : microphone.gap;
        state.inputMonitoring = inputMonitoring();
        state.accessibility = accessibility();
        return state;
    }
};

// Takes the user to where a permission is granted. Anchors are the system's names for the panes
// ("Privacy_Microphone", "Privacy_ListenEvent", "Privacy_Accessibility"); an unknown one does nothing.
class PrivacyPaneOpener {
  public:
    virtual ~PrivacyPaneOpener() = default;
    virtual void open(std::string_view anchor) = 0;
};

}  // namespace tellwick
