#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tellwick {

// An alert as a value: the shell shows it without blocking (a dialog opened, never run in a nested
// loop) and reports the chosen button's index back to the core.
struct Alert {
    enum class Style { warning, informational };

    Style style = Style::warning;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    // The privacy pane the first button leads to; absent for alerts that lead nowhere.
    std::optional<std::string> anchor;
    // The button Return chooses. A question whose first answer removes something points it at the
    // answer that keeps everything.
    std::size_t defaultButton = 0;

    bool operator==(const Alert&) const = default;
};

enum class Permission { microphone, inputMonitoring, accessibility };

inline constexpr const char* kMicrophoneAnchor = "Privacy_Microphone";
inline constexpr const char* kInputMonitoringAnchor = "Privacy_ListenEvent";
inline constexpr const char* kAccessibilityAnchor = "Privacy_Accessibility";

Alert permissionAlert(Permission permission);
Alert quotaExceededAlert();

}  // namespace tellwick
