#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tellwick {

// The recognition client as the session drives it. sendAudio and sendVoiced are called on the
// audio thread; the rest on the main thread. Events go to the callback given at construction,
// each carrying the serial number start() returned.
class SpeechRecognizer {
  public:
    virtual ~SpeechRecognizer() = default;
    virtual std::uint64_t start(std::vector<std::string> languageHints,
                                std::vector<std::string> dictionary) = 0;
    virtual void sendAudio(std::string chunk) = 0;
    virtual void sendVoiced() = 0;
    virtual void finishAudio() = 0;
    virtual void cancel() = 0;
};

}  // namespace tellwick
