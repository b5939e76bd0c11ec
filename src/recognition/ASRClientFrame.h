#pragma once

#include <string>
#include <vector>

namespace tellwick {

// A control frame the client sends as a WebSocket text message.
struct ASRClientFrame {
    enum class Kind { start, voiced, end };

    Kind kind = Kind::end;
    std::vector<std::string> languageHints;  // start only
    std::vector<std::string> dictionary;     // start only

    static ASRClientFrame start(std::vector<std::string> languageHints, std::vector<std::string> dictionary);
    static ASRClientFrame voiced();
    static ASRClientFrame end();

    bool operator==(const ASRClientFrame&) const = default;

    // Compact JSON. Throws TWXError (unexpected, "Encoding error.") when a text is not valid UTF-8,
    // so a damaged dictionary term can never put broken bytes on the wire.
    std::string jsonText() const;
};

}  // namespace tellwick
