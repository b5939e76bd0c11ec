/*
 * Builds alerts as values. Each missing permission gets a warning whose "Open Settings" button
 * leads to that permission's privacy pane. Reaching the weekly limit gets a notice with a single
 * OK.
 */
#include "app/Alert.h"

namespace tellwick {

Alert permissionAlert(Permission permission) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.buttons = {"Open Settings", "Cancel"};
    // Each enumerator sets its own title, text and anchor. A value outside the enum leaves all
    // three empty.
    switch (permission) {
        case Permission::microphone:
            alert.title = "Microphone access is required";
            alert.text = "Tellwick needs the microphone to capture your speech.";
            alert.anchor = kMicrophoneAnchor;
            break;
        case Permission::inputMonitoring:
            alert.title = "Input Monitoring access is required";
            alert.text = "Tellwick needs Input Monitoring to detect the dictation hotkey.";
            alert.anchor = kInputMonitoringAnchor;
            break;
        case Permission::accessibility:
            alert.title = "Accessibility access is required";
            alert.text = "Tellwick needs Accessibility to insert the cleaned text at your cursor.";
            alert.anchor = kAccessibilityAnchor;
            break;
    }
    return alert;
}

Alert quotaExceededAlert() {
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.title = "You've reached this week's free dictation limit";
    alert.text =
        "Tellwick is free during early access, with a weekly word limit that resets on a rolling 7-day "
        "basis — your limit frees up as the week rolls forward.";
    // With one button, Return (button 0) and closing the dialog, which counts as the last button,
    // both choose OK.
    alert.buttons = {"OK"};
    return alert;
}

}  // namespace tellwick
