/*
 * Converts conflict severities to their raw texts and back.
 */
#include "foundation/HotkeyConflict.h"

namespace tellwick {

std::string_view rawValue(HotkeyConflict::Severity severity) {
    switch (severity) {
        case HotkeyConflict::Severity::conflict:
            return "conflict";
        case HotkeyConflict::Severity::caution:
            return "caution";
    }
    // Reached only for a value that names no enumerator.
    return "caution";
}

std::optional<HotkeyConflict::Severity> hotkeyConflictSeverityFromRawValue(std::string_view raw) {
    // Each severity is tried in turn, so only a text exactly equal to one of the raw values
    // matches.
    for (const auto severity : {HotkeyConflict::Severity::conflict, HotkeyConflict::Severity::caution}) {
        if (rawValue(severity) == raw) return severity;
    }
    return std::nullopt;
}

}  // namespace tellwick
