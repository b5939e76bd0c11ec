#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/ProxyWebSocketASR.h"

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

// Over the proxy's WebSocket client, which it owns.
class ProxySpeechRecognizer final : public SpeechRecognizer {
  public:
    explicit ProxySpeechRecognizer(std::unique_ptr<ProxyWebSocketASR> client) : client_(std::move(client)) {}

    std::uint64_t start(std::vector<std::string> languageHints,
                        std::vector<std::string> dictionary) override {
        return client_->start(std::move(languageHints), std::move(dictionary));
    }
    void sendAudio(std::string chunk) override { client_->sendAudio(std::move(chunk)); }
    void sendVoiced() override { client_->sendVoiced(); }
    void finishAudio() override { client_->finishAudio(); }
    void cancel() override { client_->cancel(); }

  private:
    std::unique_ptr<ProxyWebSocketASR> client_;
};

}  // namespace tellwick
