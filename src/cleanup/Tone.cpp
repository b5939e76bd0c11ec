#include "cleanup/Tone.h"

namespace tellwick {

std::string_view Tone::rawValue() const {
    switch (value_) {
        case formal:
            return "formal";
        case neutral:
            return "neutral";
        case casual:
            return "casual";
    }
    return "neutral";
}

std::optional<Tone> Tone::fromRawValue(std::string_view raw) {
    for (const Tone tone : {Tone(formal), Tone(neutral), Tone(casual)}) {
        if (tone.rawValue() == raw) return tone;
    }
    return std::nullopt;
}

const std::map<std::string, Tone, std::less<>>& Tone::toneByBundleID() {
    // WM_CLASS class names of the focused window (the second field xprop shows).
    static const std::map<std::string, Tone, std::less<>> table = {
        // Mail clients and word processors.
        {"thunderbird-default", formal},
        {"Evolution", formal},
        {"libreoffice-writer", formal},
        {"Abiword", formal},
        // Team chat, code editors, terminals and browsers.
        {"Slack", neutral},
        {"Code", neutral},
        {"Gnome-terminal", neutral},
        {"XTerm", neutral},
        {"Google-chrome", neutral},
        {"Chromium", neutral},
        // Personal messengers.
        {"Signal", casual},
        {"TelegramDesktop", casual},
    };
    return table;
}

Tone Tone::forBundleID(const std::optional<std::string>& bundleID) {
    if (!bundleID) return neutral;
    const auto& table = toneByBundleID();
    const auto found = table.find(*bundleID);
    return found == table.end() ? Tone(neutral) : found->second;
}

}  // namespace tellwick
