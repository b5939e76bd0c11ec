#pragma once

#include <string>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/Relauncher.h"

namespace tellwick::testing {

// Answers every read with the state it was last given, and counts the reads.
class ScriptedProbe final : public PermissionProbe {
  public:
    bool microphone() override {
        ++reads;
        return answer.microphone;
    }
    bool inputMonitoring() override { return answer.inputMonitoring; }
    bool accessibility() override { return answer.accessibility; }
    void set(PermissionState state) { answer = state; }

    PermissionState answer;
    int reads = 0;
};

class RecordingPanes final : public PrivacyPaneOpener {
  public:
    void open(std::string_view anchor) override { opened.emplace_back(anchor); }
    std::vector<std::string> opened;
};

class CountingEnabler final : public AccessibilityEnabler {
  public:
    bool enable() override {
        ++calls;
        return true;
    }
    int calls = 0;
};

class SpyRelauncher final : public Relauncher {
  public:
    bool startNewInstance() override {
        ++starts;
        return starts_ok;
    }
    void quitThisInstance() override { ++quits; }
    bool starts_ok = true;
    int starts = 0;
    int quits = 0;
};

// Everything a model needs, driven by hand on virtual time.
struct OnboardingRig {
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    std::shared_ptr<RecordingPanes> panes = std::make_shared<RecordingPanes>();
    std::shared_ptr<CountingEnabler> enabler = std::make_shared<CountingEnabler>();
    ManualBackgroundRunner runner;
    ManualMainExecutor main;
    MainExecutorTicker ticker{main};

    OnboardingServices services() { return OnboardingServices{probe, panes, enabler, runner, main, ticker}; }
    // Runs background reads and their main-thread results until both queues are empty.
    void settle() {
        while (runner.pendingCount() > 0 || main.runPending() > 0) runner.runAll();
    }
    // One poll interval of virtual time, with the read it starts.
    void tick() {
        main.advance(OnboardingModel::pollInterval);
        settle();
    }
};

}  // namespace tellwick::testing
