#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "WindowActivation.h"
#include "injector/AXFieldReading.h"

namespace tellwick::testing {

// The Qt line edit program, brought to the front with its field focused and readable; or, not
// `readable`, started as Qt starts before the desktop's accessibility switch is on.
class QtLineEdit {
  public:
    QtLineEdit(AXFieldReading& reader, const std::string& initial, std::size_t caretUtf16,
               bool readable = true)
        : process_(std::vector<std::string>{TELLWICK_QT_LINE_EDIT, initial, std::to_string(caretUtf16)},
                   readable ? std::vector<std::string>{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                                       "QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=1"}
                            : std::vector<std::string>{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                                                       "QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY"}) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + readinessTimeout;
        const bool activated = activateWindow(process_.pid(), "--name Probe", deadline);
        if (!readable) {
            std::this_thread::sleep_for(500ms);  // nothing to poll: give Qt time to take the focus
            ready_ = activated;
            return;
        }
        while (std::chrono::steady_clock::now() < deadline) {
            if (reader.focusedValue() == initial) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    bool ready() const { return ready_; }

    std::optional<std::string> submit() {
        shellOutput("xdotool key Return");
        return process_.answerAtExit();
    }

  private:
    ChildProcess process_;
    bool ready_ = false;
};

}  // namespace tellwick::testing
