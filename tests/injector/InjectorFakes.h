#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/AccessibilityAuthorizing.h"
#include "injector/InjectionOutcome.h"
#include "injector/InjectionStrategy.h"
#include "injector/InputCatchUp.h"
#include "injector/PasteboardSnapshotting.h"
#include "injector/TextOffsets.h"
#include "injector/TextTyping.h"

namespace tellwick {
// Readable outcomes in test failures.
inline void PrintTo(const InjectionOutcome& o, std::ostream* os) {
    if (o.isSucceeded()) *os << "succeeded";
    if (const auto* u = std::get_if<InjectionOutcome::Undetectable>(&o.value))
        *os << "undetectable(" << u->bundleID.value_or("<none>") << ")";
    if (const auto* e = o.error())
        *os << "failed(" << TWXError::rawValue(e->code) << ", " << e->userMessage << ", " << e->debugDetail
            << ")";
}
}  // namespace tellwick

namespace tellwick::testing {

// A simulated focused text field that fake techniques type into and the fake reader reads.
struct FakeField {
    std::optional<std::string> value;  // nothing: unreadable
    std::optional<std::size_t> caret;
    std::optional<FocusedField::Range> selection;
    // Runs before every read of the value; lets a test model a slow target.
    std::function<void(FakeField&)> beforeRead;
    int reads = 0;
    bool screen = false;

    // Puts text over the selection or at the caret (or at the end), as typing would.
    void typeIn(const std::string& text) {
        if (!value) return;
        const auto cps = TextOffsets::codePointCount(*value);
        std::size_t from = caret.value_or(cps), to = from;
        if (selection && selection->start < selection->end) {
            from = selection->start;
            to = selection->end;
        }
        const auto a = *TextOffsets::byteOffsetOfCodePoint(*value, from);
        const auto b = *TextOffsets::byteOffsetOfCodePoint(*value, to);
        *value = value->substr(0, a) + text + value->substr(b);
        caret = from + TextOffsets::codePointCount(text);
        selection.reset();
    }
};

class FakeReader final : public AXFieldReading {
  public:
    explicit FakeReader(FakeField& field) : field_(field) {}
    std::optional<std::string> bundleID;
    int fieldReads = 0;

    std::optional<std::string> focusedValue() override {
        ++field_.reads;
        if (field_.beforeRead) field_.beforeRead(field_);
        return field_.value;
    }
    std::optional<std::string> frontmostBundleID() override { return bundleID; }
    std::optional<FocusedField> focusedField() override {
        ++fieldReads;
        if (!field_.value) return std::nullopt;
        return FocusedField{*field_.value, field_.caret, field_.selection, field_.screen};
    }

  private:
    FakeField& field_;
};

class FakeAuthorizer final : public AccessibilityAuthorizing {
  public:
    bool trusted = true;
    std::vector<bool> prompts;
    bool isTrusted(bool prompt) override {
        prompts.push_back(prompt);
        return trusted;
    }
};

// A technique whose effect on the field is scripted.
class FakeStrategy final : public InjectionStrategy {
  public:
    using Effect = std::function<std::optional<TWXError>(const std::string&, std::stop_token)>;
    FakeStrategy(InjectionStrategyKind kind, Effect effect) : kind_(kind), effect_(std::move(effect)) {}
    std::vector<std::string> calls;

    // What the technique tells of the field once its effect is done, as a paste's own look does.
    std::function<void(const FieldSeen&)> look;
    // Set: posting begins and stops part-way with this error, as typing into a stalled target does.
    std::optional<TWXError> stopsPartWay;

    InjectionStrategyKind kind() const override { return kind_; }
    Posted post(const std::string& text, std::stop_token stop, const FieldSeen& seen) override {
        calls.push_back(text);
        auto refusal = effect_ ? effect_(text, stop) : std::nullopt;
        if (look && seen) look(seen);
        if (refusal) return {std::move(refusal), {}};
        return {{}, stopsPartWay};
    }

  private:
    InjectionStrategyKind kind_;
    Effect effect_;
};

// Returns at once, as if the time had passed; records every wait. Its clock is virtual time: the
// waits, plus what the test says other work took (`spend`).
class InstantSleeper final : public Sleeper {
  public:
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> onSleep;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        waits.push_back(duration);
        if (onSleep) onSleep();
        return !stop.stop_requested();
    }
    std::chrono::milliseconds total() const {
        std::chrono::milliseconds sum{0};
        for (auto w : waits) sum += w;
        return sum;
    }
    // Work (a slow read, say) that took `duration` without sleeping.
    void spend(std::chrono::milliseconds duration) { spent_ += duration; }
    std::chrono::milliseconds now() const { return total() + spent_; }
    UptimeClock clock() const {
        return [this] { return std::chrono::duration<double>(now()).count(); };
    }

  private:
    std::chrono::milliseconds spent_{0};
};

// Virtual time that counts its waits, so a test can act during the n-th one.
class SteppedTime final : public Sleeper {
  public:
    VirtualTime time;
    UptimeClock clock() const {
        return [this] { return std::chrono::duration<double>(time.now()).count(); };
    }
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        started_.fetch_add(1);
        return time.sleepFor(duration, stop);
    }
    // True once the n-th wait (counting from 1) has begun and is asleep.
    bool waitForWait(int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started_.load() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return started_.load() == n && time.waitForSleepers(1);
    }

  private:
    std::atomic<int> started_{0};
};

class FakeTyper final : public TextTyping {
  public:
    std::vector<std::string> typed;
    std::function<void(std::string_view)> effect;
    TypingOutcome outcome;
    TypingOutcome type(std::string_view text, std::stop_token) override {
        typed.emplace_back(text);
        if (effect) effect(text);
        return outcome;
    }
};

// A window that answers once `answered` says so; without it, a window that cannot answer at all.
class FakeCatchUp final : public InputCatchUp {
  public:
    std::function<bool()> answered;
    int asked = 0;

    std::unique_ptr<Check> ask() override {
        ++asked;
        if (!answered) return nullptr;
        class Answer final : public Check {
          public:
            explicit Answer(std::function<bool()> answered) : answered_(std::move(answered)) {}
            bool caughtUp() override { return answered_(); }

          private:
            std::function<bool()> answered_;
        };
        return std::make_unique<Answer>(answered);
    }
};

class FakePasteboard final : public PasteboardSnapshotting {
  public:
    std::optional<PasteboardSnapshot> contents = PasteboardSnapshot{};
    bool listable = true;
    std::int64_t changes = 7;
    std::int64_t requests = 0;
    std::vector<PasteboardSnapshot> restored;
    std::function<void()> onRestore;
    std::vector<std::string> written;

    std::optional<PasteboardSnapshot> snapshot() override {
        if (!listable) return std::nullopt;
        auto copy = *contents;
        copy.changeCount = changes;
        return copy;
    }
    void writeString(const std::string& text) override {
        written.push_back(text);
        contents = PasteboardSnapshot{0, {{{"UTF8_STRING", text}}}};
        ++changes;
    }
    void restore(const PasteboardSnapshot& snapshot) override {
        restored.push_back(snapshot);
        if (onRestore) onRestore();
        contents = PasteboardSnapshot{0, snapshot.items};
        ++changes;
    }
    std::int64_t changeCount() override { return changes; }
    std::int64_t requestCount() override { return requests; }
};

}  // namespace tellwick::testing
