#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "WindowActivation.h"
#include "injector/linux/SystemAXValueReader.h"

namespace tellwick::testing {

// A zenity entry dialog (GTK 3), a text field nobody here wrote, brought to the front with its
// field ready; zenity prints the field when Return submits it.
class ZenityEntry {
  public:
    ZenityEntry(AXFieldReading& reader, const std::string& initial, bool hiddenFromAtspi = false)
        : process_(std::vector<std::string>{"zenity", "--entry", "--title=Probe", "--text=Type here",
                                            "--entry-text=" + initial},
                   {"GTK_IM_MODULE=gtk-im-context-simple",
                    "XMODIFIERS=", hiddenFromAtspi ? "NO_AT_BRIDGE=1" : "NO_AT_BRIDGE"}) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + readinessTimeout;
        activated_ = activateWindow(process_.pid(), "--class zenity", deadline);
        while (std::chrono::steady_clock::now() < deadline) {
            const bool front = reader.frontmostBundleID() == std::optional<std::string>("Zenity");
            if (front && hiddenFromAtspi) {
                std::this_thread::sleep_for(500ms);  // nothing to poll: give GTK time to take the focus
                ready_ = true;
                return;
            }
            if (front && reader.focusedValue() == initial) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    bool ready() const { return ready_ && activated_; }

    // What zenity itself prints for its field once Return is pressed.
    std::optional<std::string> submit() {
        shellOutput("xdotool key Return");
        return process_.answerAtExit();
    }

  private:
    ChildProcess process_;
    bool ready_ = false;
    bool activated_ = false;
};

}  // namespace tellwick::testing
