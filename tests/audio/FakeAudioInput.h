/*
 * Test doubles for the audio input and the microphone authorizer. Every call is recorded by name,
 * and results, failures and timing are scripted through public fields. Change registrations live
 * in a map keyed by id, and each returned subscription removes its own entry when its last copy is
 * destroyed. Permission completions are stored, not invoked, so the test chooses when and how each
 * request is answered.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInput.h"
#include "audio/MicrophoneAuthorizer.h"

namespace tellwick::testing {

// A scripted microphone that records every call the engine makes.
class FakeAudioInput final : public AudioInput {
  public:
    InputFormat format{48000, "fake 48 kHz"};
    // When set, `start()` returns this message and leaves `running` false.
    std::optional<std::string> startFailure;
    // Runs inside start(), as something that happens while the device opens.
    std::function<void()> duringStart;
    std::vector<std::string> calls;
    bool running = false;
    // The callback installed by the engine. `feed` is a no-op while it is empty.
    SampleBlock tap;
    std::map<int, std::function<void()>> observers;

    InputFormat inputFormat() override {
        calls.push_back("inputFormat");
        return format;
    }
    void installTap(SampleBlock block) override {
        calls.push_back("installTap");
        tap = std::move(block);
    }
    void removeTap() override {
        calls.push_back("removeTap");
        tap = nullptr;
    }
    std::optional<std::string> start() override {
        calls.push_back("start");
        // The hook runs before the failure check, so it fires even when this start is scripted to
        // fail.
        if (duringStart) duringStart();
        if (startFailure) return startFailure;
        running = true;
        return std::nullopt;
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }
    bool isRunning() override { return running; }
    Subscription observeConfigurationChange(std::function<void()> handler) override {
        calls.push_back("observe");
        const int id = nextObserver_++;
        observers[id] = std::move(handler);
        // The subscription holds a reference to this fake, so the fake must outlive every
        // subscription it hands out.
        return Subscription(std::make_shared<Counted>(*this, id));
    }

    // A device change, as the platform reports it on the main thread to every live registration.
    void changeConfiguration() {
        // The handlers are iterated over a copy, because a handler may drop its subscription, and
        // `Counted`'s destructor would then erase from `observers` mid-loop.
        auto live = observers;
        for (auto& [id, handler] : live) handler();
    }
    void feed(const std::vector<std::uint8_t>& pcm) {
        if (tap) tap(pcm);
    }
    std::size_t count(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

  private:
    // Not copyable, so one registration is erased exactly once, when the shared pointer inside the
    // subscription releases it.
    struct Counted {
        Counted(FakeAudioInput& owner, int id) : owner(owner), id(id) {}
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        ~Counted() { owner.observers.erase(id); }
        FakeAudioInput& owner;
        int id;
    };
    int nextObserver_ = 0;
};

class FakeAuthorizer final : public MicrophoneAuthorizer {
  public:
    MicrophoneAuthorization current = MicrophoneAuthorization::authorized;
    std::vector<std::function<void(bool)>> pendingRequests;

    MicrophoneAuthorization status() override { return current; }
    // Completions stay pending in call order. A test answers the nth request through
    // `pendingRequests[n]`.
    void requestAccess(std::function<void(bool granted)> completion) override {
        pendingRequests.push_back(std::move(completion));
    }
};

}  // namespace tellwick::testing
