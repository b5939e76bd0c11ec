#pragma once

#include <chrono>

#include "foundation/PermissionProbe.h"
#include "permissions/PermissionRules.h"

namespace tellwick {

// The three permissions as a Linux desktop session grants them:
//   microphone       the sound server answers and its default source is a capture device, not
//                    the monitor of an output;
//   Input Monitoring an X11 session (not Wayland) whose display speaks XInput 2.1 or newer;
//   Accessibility    the display offers XTest and the accessibility interface is switched on
//                    (org.a11y.Status.IsEnabled on the session bus).
// A read never asks the user and never starts the sound server or a bus (the bus may start its
// accessibility bus launcher on demand, as for any accessibility client). The sound server and
// the bus get at most `budget` each; one that does not answer in time reads as missing. Each read
// opens and closes its own connections, so the probe may be used from any thread, one read at a
// time, in a process that holds an XlibThreads (x11/XlibThreads.h) while it runs. Blocking: keep it
// off the main thread.
class LinuxPermissionProbe final : public PermissionProbe {
  public:
    explicit LinuxPermissionProbe(std::chrono::milliseconds budget = std::chrono::milliseconds{750},
                                  EnvironmentLookup environment = processEnvironment());

    bool microphone() override;
    MicrophoneReading readMicrophone() override;
    bool inputMonitoring() override;
    bool accessibility() override;

  private:
    std::chrono::milliseconds budget_;
    EnvironmentLookup environment_;
};

}  // namespace tellwick
