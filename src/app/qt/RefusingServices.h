#pragma once

#include <functional>

#include "auth/SupabaseAuthAPI.h"
#include "cleanup/CleanupClient.h"
#include "foundation/TWXError.h"
#include "recognition/ASREvent.h"
#include "recognition/SpeechRecognizer.h"

namespace tellwick {

// Stand in for the service clients when the service settings are unusable: every call fails with
// the settings' error, so sign-in and the first dictation say what is wrong and nothing connects
// with a trust or an address the user did not set.
class RefusingAuthAPI final : public SupabaseAuthAPI {
  public:
    explicit RefusingAuthAPI(TWXError problem) : problem_(std::move(problem)) {}
    void sendOTP(const std::string&) override { throw problem_; }
    AuthSession verifyOTP(const std::string&, const std::string&) override { throw problem_; }
    AuthSession refresh(const std::string&) override { throw problem_; }
    void logout(const std::string&) override { throw problem_; }

  private:
    TWXError problem_;
};

class RefusingSpeechRecognizer final : public SpeechRecognizer {
  public:
    RefusingSpeechRecognizer(TWXError problem, std::function<void(ASREvent)> onEvent)
        : problem_(std::move(problem)), onEvent_(std::move(onEvent)) {}
    std::uint64_t start(std::vector<std::string>, std::vector<std::string>) override {
        const auto session = ++session_;
        onEvent_(ASREvent{session, ASREvent::Error{problem_}});
        return session;
    }
    void sendAudio(std::string) override {}
    void sendVoiced() override {}
    void finishAudio() override {}
    void cancel() override {}

  private:
    TWXError problem_;
    std::function<void(ASREvent)> onEvent_;
    std::uint64_t session_ = 0;
};

class RefusingCleanupClient final : public CleanupClient {
  public:
    explicit RefusingCleanupClient(TWXError problem) : problem_(std::move(problem)) {}
    void stream(const CleanupRequestBody&, CleanupSink sink, std::stop_token) override {
        sink.onEvent(CleanupEvent{CleanupEvent::Error{problem_}});
        sink.onEnd();
    }

  private:
    TWXError problem_;
};

}  // namespace tellwick
