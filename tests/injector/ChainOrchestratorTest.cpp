/*
 * Tests ChainOrchestrator, which tries insertion techniques in turn for the focused field and
 * judges from reads of that field whether the text went in, stopping at the first that lands or at
 * any change it cannot call a landing. `Harness` joins a scripted `FakeField`, its reader, an
 * authorizer, order overrides and virtual time to a set of `FakeStrategy` objects, and records
 * each report and the order in which techniques ran. The scripted techniques mutate `field`, and
 * the chain reads that same member back through `reader`. The table test covers order, outcome,
 * report and log line together. `TimedTarget` drives the real keystroke and paste techniques
 * against a field whose contents are a function of virtual time since the input went out.
 */
#include <gtest/gtest.h>

#include <future>
#include <span>
#include <thread>

#include "InjectorFakes.h"
#include "foundation/Log.h"
#include "injector/ChainOrchestrator.h"
#include "injector/ClipboardPasteStrategy.h"
#include "injector/KeystrokeInjector.h"

namespace tellwick {
namespace {

using testing::FakeAuthorizer;
using testing::FakeField;
using testing::FakeReader;
using testing::FakeStrategy;
using testing::InstantSleeper;
using K = InjectionStrategyKind;
using ms = std::chrono::milliseconds;

// Hands back `list` whatever bundle is asked about; left empty (nullopt), the chain falls back to
// its own order, which the table shows is keystroke first except for a browser bundle, which
// pastes first.
class ListOverrides final : public StrategyOverrides {
  public:
    std::optional<std::vector<K>> list;
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override { return list; }
};

// The error a `stopPartWay` technique reports; the table expects it back unchanged as the chain's
// outcome, not wrapped in a summary.
const TWXError stalled(TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
                       "typing stopped after 1 of 2 keys: the window did not answer a ping within 3000 ms");
// Returned by the `refuse` effect without touching the field; the chain logs its detail and goes
// on to the next technique.
const TWXError refusal(TWXError::Code::accessibilitySetValueRefused,
                       "Couldn't insert the text into the focused field.",
                       "AX has no focused element (status -1)");

// What a scripted technique does to the field.
enum class Effect {
    // The whole text appears in the field at once.
    typeIn,
    // The field is left as it was, so the watch sees no change and the chain moves on.
    nothing,
    refuse,
    // The field changes but does not hold the text, which must stop the chain rather than invite a
    // second insert.
    dropFirstChar,
    typeInSlowly,
    typeInThenUserEdits,
    showThenUndo,
    // Types the text at once; `add` also gives the strategy a `look` that sees the text and then
    // deletes a character before the chain reads.
    typeInSeenThenUserEdits,
    // Leaves the field alone; `add` sets `stopsPartWay` so the technique reports `stalled` as keys
    // still in flight.
    stopPartWay,
    typeInPausing
};

// A fresh one per case. `field` is declared before `reader` so it exists when the reader is built
// over it; tests later assign a new `FakeField` and still expect the chain to read it. The lambdas
// built in `add` and `chain` capture `this`, so a Harness must stay where it is once they exist.
struct Harness {
    FakeField field{std::string(), 0, std::nullopt, nullptr, 0};
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(field);
    std::shared_ptr<FakeAuthorizer> authorizer = std::make_shared<FakeAuthorizer>();
    std::shared_ptr<ListOverrides> overrides = std::make_shared<ListOverrides>();
    std::shared_ptr<InstantSleeper> sleeper = std::make_shared<InstantSleeper>();
    // Every report the chain hands to its `report` callback, in order; empty when the chain
    // reports nothing.
    std::vector<InjectionReport> reports;
    // Keyed by kind, so `chain()` lists techniques in the enum's order, not in the order they were
    // added, and `try_emplace` keeps the first strategy added for a kind.
    std::map<K, std::shared_ptr<FakeStrategy>> strategies;
    // Each scripted technique appends its kind when run, giving the order the chain tried them.
    std::vector<K> calls;

    std::shared_ptr<FakeStrategy> add(K kind, Effect effect) {
        auto strategy = std::make_shared<FakeStrategy>(
            kind, [this, kind, effect](const std::string& text, std::stop_token) -> std::optional<TWXError> {
                calls.push_back(kind);
                switch (effect) {
                    case Effect::typeIn:
                        field.typeIn(text);
                        break;
                    case Effect::nothing:
                        break;
                    case Effect::refuse:
                        return refusal;
                    case Effect::dropFirstChar:
                        field.typeIn(text.substr(1));
                        break;
                    case Effect::typeInSlowly: {
                        // The target takes the input in after two more reads.
                        int readsLeft = 2;
                        // Trace with `readsLeft` 2: the first read turns it to 1, the second to 0,
                        // the third finds 0 and types the text, so two reads see the field
                        // unchanged.
                        field.beforeRead = [text, readsLeft](FakeField& f) mutable {
                            if (readsLeft-- == 0) {
                                f.typeIn(text);
                                // Setting `f.beforeRead` to nullptr directly would destroy this
                                // closure while it still runs; moving it into a local first keeps
                                // it alive until the call returns.
                                auto self = std::move(f.beforeRead);  // ends this function's life last
                                f.beforeRead = nullptr;
                            }
                        };
                        break;
                    }
                    case Effect::typeInThenUserEdits: {
                        // The user deletes a character right after the text was seen.
                        field.typeIn(text);
                        bool seen = false;
                        // The first read after posting sees the text; every later read deletes one
                        // more character. The table expects the field still to hold "hi"
                        // afterwards, so the chain reads no further once it has seen the text.
                        field.beforeRead = [seen](FakeField& f) mutable {
                            if (seen && f.value && !f.value->empty()) f.value->pop_back();
                            seen = true;
                        };
                        break;
                    }
                    case Effect::typeInSeenThenUserEdits:
                        field.typeIn(text);
                        break;
                    case Effect::stopPartWay:
                        break;  // the target has read none of the keys yet
                    case Effect::typeInPausing: {
                        // Part of the input shows and holds still for two reads before the rest.
                        field.typeIn(text.substr(0, 1));
                        // With 3, the first read sees "h" as a change from empty, the next two see
                        // it still, and the fourth brings in the rest.
                        int readsLeft = 3;
                        field.beforeRead = [text, readsLeft](FakeField& f) mutable {
                            if (readsLeft-- == 0) {
                                f.typeIn(text.substr(1));
                                auto self = std::move(f.beforeRead);  // ends this function's life last
                                f.beforeRead = nullptr;
                            }
                        };
                        break;
                    }
                    case Effect::showThenUndo: {
                        // The target shows part of the input for one read, then takes it away.
                        const auto before = field.value;
                        field.typeIn(text.substr(0, 1));
                        bool shown = false;
                        // The first read after posting sees the first character; every later read
                        // finds the field back as it was.
                        field.beforeRead = [before, shown](FakeField& f) mutable {
                            if (shown) f.value = before;
                            shown = true;
                        };
                        break;
                    }
                }
                return std::nullopt;
            });
        // The chain itself never reads "hi" here; the table expects success with "h" left and a
        // log giving length 0→2, so the technique's own sighting through `seen` is what counts.
        if (effect == Effect::typeInSeenThenUserEdits) {
            // The technique's own look sees the text; the user deletes a character at once, before
            // any read of the chain's.
            strategy->look = [this](const InjectionStrategy::FieldSeen& seen) {
                seen(*field.value);
                field.value->pop_back();
            };
        }
        if (effect == Effect::stopPartWay) strategy->stopsPartWay = stalled;
        // A second `add` of the same kind returns its new strategy but leaves the first in the
        // map, so the chain never gets the second.
        strategies.try_emplace(kind, strategy);
        return strategy;
    }

    // `extra` strategies come after the map's, so a kind already present in the map keeps its own
    // strategy, as `FirstStrategyOfAKindWins` checks. The 200 ms settle delay is the first wait
    // `WaitsSettleThenPollsBoundedWhileTheFieldIsUnchanged` expects.
    ChainOrchestrator chain(std::vector<std::shared_ptr<InjectionStrategy>> extra = {}) {
        std::vector<std::shared_ptr<InjectionStrategy>> list;
        for (auto& [kind, s] : strategies) list.push_back(s);
        for (auto& s : extra) list.push_back(s);
        // The clock comes from the same sleeper, so each wait the chain makes moves the time it
        // reads.
        return ChainOrchestrator({.strategies = list,
                                  .overrides = overrides,
                                  .reader = reader,
                                  .authorizer = authorizer,
                                  .sleeper = sleeper,
                                  .clock = sleeper->clock(),
                                  .report = [this](const InjectionReport& r) { reports.push_back(r); },
                                  .landing = {.settleDelay = std::chrono::milliseconds(200)}});
    }
};

// One row of the table test; an empty `reports` or `calledInOrder` means none are expected, and a
// null `logLine` skips the log check.
struct ChainCase {
    const char* name;
    std::optional<std::string> bundle;
    std::optional<std::vector<K>> overrideOrder;
    std::map<K, Effect> effects;
    std::optional<std::string> before;  // nothing: unreadable
    InjectionOutcome outcome;
    std::vector<InjectionReport> reports;
    std::vector<K> calledInOrder;
    std::optional<std::string> fieldAfter;
    const char* logLine;
};

// Every chain failure in the table carries the same user message; only the detail differs, so rows
// compare whole outcomes by naming the detail.
InjectionOutcome failed(std::string detail) {
    return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                             "Couldn't insert the text into the focused field.", detail));
}

// Each row runs a fresh Harness and checks outcome, reports, call order, final field, trust prompt
// and log line together.
TEST(ChainOrchestratorTest, OrderOutcomeAndReportTable) {
    // Both techniques land at once, so the order alone decides which one runs and is reported.
    const std::map<K, Effect> defaults{{K::keystroke, Effect::typeIn}, {K::clipboardPaste, Effect::typeIn}};
    // Rows to note: an override starting with `fail`, like an empty override, runs nothing and
    // names "[]" as the list tried; a kind named twice runs twice; a kind with no registered
    // strategy is logged and skipped; and an unreadable field (`before` left nullopt) ends with
    // `undetectable` after the first technique, because a second could insert twice.
    const std::vector<ChainCase> cases{
        {.name = "keystrokes land",
         .bundle = "Zenity",
         .effects = defaults,
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"Zenity", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via keystroke bundle=Zenity"},
        {.name = "keystrokes do nothing, paste lands",
         .bundle = "Zenity",
         .effects = {{K::keystroke, Effect::nothing}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"Zenity", K::clipboardPaste}},
         .calledInOrder = {K::keystroke, K::clipboardPaste},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via clipboardPaste bundle=Zenity"},
        {.name = "nothing lands",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::nothing}, {K::clipboardPaste, Effect::nothing}},
         .before = "",
         .outcome = failed("all strategies failed [keystroke→clipboardPaste] bundle=B"),
         .calledInOrder = {K::keystroke, K::clipboardPaste},
         .fieldAfter = "",
         .logLine = "strategy clipboardPaste did not land — trying next bundle=B"},
        {.name = "browser pastes first",
         .bundle = "Google-chrome",
         .effects = defaults,
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"Google-chrome", K::clipboardPaste}},
         .calledInOrder = {K::clipboardPaste},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via clipboardPaste bundle=Google-chrome"},
        {.name = "unknown application keeps the default order",
         .effects = defaults,
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{std::nullopt, K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via keystroke bundle=?"},
        {.name = "empty override",
         .bundle = "B",
         .overrideOrder = std::vector<K>{},
         .effects = defaults,
         .before = "",
         .outcome = failed("all strategies failed [] bundle=B"),
         .fieldAfter = ""},
        {.name = "override starting with fail",
         .bundle = "B",
         .overrideOrder = std::vector<K>{K::fail, K::keystroke},
         .effects = defaults,
         .before = "",
         .outcome = failed("all strategies failed [] bundle=B"),
         .fieldAfter = ""},
        {.name = "override names set-value",
         .bundle = "B",
         .overrideOrder = std::vector<K>{K::accessibilitySetValue},
         .effects = {{K::accessibilitySetValue, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::accessibilitySetValue}},
         .calledInOrder = {K::accessibilitySetValue},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via accessibilitySetValue bundle=B"},
        {.name = "unregistered kind is skipped",
         .bundle = "B",
         .overrideOrder = std::vector<K>{K::accessibilitySetValue, K::keystroke},
         .effects = defaults,
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "no strategy registered for accessibilitySetValue — skipping"},
        {.name = "a kind named twice runs twice",
         .bundle = "B",
         .overrideOrder = std::vector<K>{K::keystroke, K::keystroke},
         .effects = {{K::keystroke, Effect::nothing}},
         .before = "",
         .outcome = failed("all strategies failed [keystroke→keystroke] bundle=B"),
         .calledInOrder = {K::keystroke, K::keystroke},
         .fieldAfter = ""},
        {.name = "refusal moves on",
         .bundle = "B",
         .overrideOrder = std::vector<K>{K::accessibilitySetValue, K::clipboardPaste},
         .effects = {{K::accessibilitySetValue, Effect::refuse}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::clipboardPaste}},
         .calledInOrder = {K::accessibilitySetValue, K::clipboardPaste},
         .fieldAfter = "hi",
         .logLine =
             "strategy accessibilitySetValue refused: AX has no focused element (status -1) — trying next"},
        {.name = "unreadable field ends with the first posting",
         .bundle = "B",
         .effects = defaults,
         .outcome = InjectionOutcome::undetectable("B"),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .logLine = "inject undetectable via keystroke — no focused field could be read back, so no other "
                    "strategy is "
                    "tried (avoid double-insert) bundle=B"},
        // A field that changed must never get the text again, even when the change is wrong.
        {.name = "dropped characters stop the chain",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::dropFirstChar}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = failed(
             "field changed but does not hold the inserted text (before=0 chars, after=1 chars, bundle=B)"),
         .calledInOrder = {K::keystroke},
         .fieldAfter = "i",
         .logLine =
             "strategy keystroke changed the field without landing the text — stopping (avoid double-insert) "
             "bundle=B"},
        // A field seen holding the text has received it: a later edit is the user's.
        {.name = "an edit after the text was seen",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::typeInThenUserEdits}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via keystroke bundle=B"},
        {.name = "an edit after the technique's own look saw the text",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::typeInSeenThenUserEdits}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "h",
         .logLine = "inject succeeded length=0→2 bundle=B"},
        // The field changed while watched: the input may be in it, so no second technique.
        {.name = "a change undone before the end",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::showThenUndo}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = failed("AT-SPI text did not grow (before=0 chars, after=0 chars, bundle=B)"),
         .calledInOrder = {K::keystroke},
         .fieldAfter = "",
         .logLine =
             "strategy keystroke changed the field without landing the text — stopping (avoid double-insert) "
             "bundle=B"},
        {.name = "a slow target is waited for",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::typeInSlowly}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via keystroke bundle=B"},
        // A browser's accessible text lags behind the keys it took, and may pause part-way.
        {.name = "a target that pauses part-way is waited for",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::typeInPausing}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::succeeded(),
         .reports = {{"B", K::keystroke}},
         .calledInOrder = {K::keystroke},
         .fieldAfter = "hi",
         .logLine = "inject succeeded via keystroke bundle=B"},
        // Typing stopped part-way: keys the target has not read yet may still go in, so neither a
        // field seen unchanged nor one that cannot be read lets the verdict be anything but failed.
        {.name = "typing stopped, field unchanged",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::stopPartWay}, {K::clipboardPaste, Effect::typeIn}},
         .before = "",
         .outcome = InjectionOutcome::failed(stalled),
         .calledInOrder = {K::keystroke},
         .fieldAfter = "",
         .logLine = "strategy keystroke stopped part-way: typing stopped after 1 of 2 keys: the window did "
                    "not answer a ping within 3000 ms — stopping (avoid double-insert) bundle=B"},
        {.name = "typing stopped, field unreadable",
         .bundle = "B",
         .effects = {{K::keystroke, Effect::stopPartWay}, {K::clipboardPaste, Effect::typeIn}},
         .outcome = InjectionOutcome::failed(stalled),
         .calledInOrder = {K::keystroke}},
    };
    for (const auto& c : cases) {
        Harness h;
        // Nullopt makes the field unreadable before the chain starts.
        h.field.value = c.before;
        h.reader->bundleID = c.bundle;
        h.overrides->list = c.overrideOrder;
        for (const auto& [kind, effect] : c.effects) h.add(kind, effect);
        // Begun before `inject` so every line the chain logs for this row is captured.
        Log::Capture capture;
        auto chain = h.chain();
        // A default stop token, which never requests a stop.
        EXPECT_EQ(chain.inject("hi", {}), c.outcome) << c.name;
        EXPECT_EQ(h.reports, c.reports) << c.name;
        EXPECT_EQ(h.calls, c.calledInOrder) << c.name;
        EXPECT_EQ(h.field.value, c.fieldAfter) << c.name;
        // Exactly one trust check per `inject`, asked with `true`, even in rows that run two
        // techniques.
        EXPECT_EQ(h.authorizer->prompts, std::vector<bool>{true}) << c.name;
        // Every row expects exactly one on this counter, whether one technique ran or two and
        // however often the field was watched.
        EXPECT_EQ(h.reader->fieldReads, 1) << c.name;
        if (c.logLine) {
            EXPECT_TRUE(capture.hasLine("injector", c.logLine)) << c.name;
        }
    }
}

// A terminal's screen: blank rows below the text come and go as it scrolls; what counts is the text
// once where the caret was.
TEST(ChainOrchestratorTest, OnAScreenTheTextOnceAtTheCaretDecides) {
    struct Case {
        const char* name;
        std::string screenAfter;  // what the first technique leaves on the screen
        InjectionOutcome outcome;
        std::vector<K> calledInOrder;
    };
    // A prompt "$ " with four blank rows under it; the caret at 2 sits just after the prompt.
    const std::string before = "$ \n\n\n\n";
    // Trace of "nothing but a scroll": "$ \n\n\n" loses a blank row but has nothing after "$ ", so
    // keystroke did not land and paste runs next; "twice" holds "hihi" at the caret, so the chain
    // stops with a failure and never pastes.
    const Case cases[] = {
        {"landed, one blank row fewer", "$ hi\n\n\n", InjectionOutcome::succeeded(), {K::keystroke}},
        {"landed, rows unchanged", "$ hi\n\n\n\n", InjectionOutcome::succeeded(), {K::keystroke}},
        {"nothing but a scroll: the next technique",
         "$ \n\n\n",
         InjectionOutcome::succeeded(),
         {K::keystroke, K::clipboardPaste}},
        {"twice",
         "$ hihi\n\n\n",
         failed(
             "field changed but does not hold the inserted text (before=1 chars, after=6 chars, bundle=?)"),
         {K::keystroke}},
    };
    for (const auto& c : cases) {
        Harness h;
        // The sixth argument `true` is set only in the screen tests, and these expect a row count
        // change alone not to count as a landing.
        h.field = FakeField{before, 2, std::nullopt, nullptr, 0, true};
        // Set straight into the map rather than through `add`, so this technique replaces the
        // whole screen with the row's `screenAfter`.
        h.strategies[K::keystroke] = std::make_shared<FakeStrategy>(
            K::keystroke, [&h, &c](const std::string&, std::stop_token) -> std::optional<TWXError> {
                h.calls.push_back(K::keystroke);
                h.field.value = c.screenAfter;
                return std::nullopt;
            });
        // A second technique, so a keystroke that did not land shows up as paste running.
        h.add(K::clipboardPaste, Effect::typeIn);
        auto chain = h.chain();
        EXPECT_EQ(chain.inject("hi", {}), c.outcome) << c.name;
        EXPECT_EQ(h.calls, c.calledInOrder) << c.name;
    }
}

// A screen that scrolls: rows leave at the top as the text comes in at the bottom, and a long text
// may fill the whole screen, so only its end shows. What counts is the text at the end of the
// screen, after the part of the screen before it that is still there.
TEST(ChainOrchestratorTest, OnAScrollingScreenTheTextAtItsEndDecides) {
    struct Case {
        const char* name;
        std::string before;
        std::size_t caret;
        std::string screenAfter;
        bool landed;
    };
    // Eight bytes, so caret 8 falls just after "$ "; in "1\n2\n$ ab cd\n" the same 8 falls between
    // "ab" and " cd".
    const std::string rows = "1\n2\n3\n$ ";
    // "ö" and "✓" each take more than one byte in UTF-8, so a check that counted bytes and one
    // that counted characters would give different lengths here.
    const std::string text = "hello wörld ✓";
    // Landed rows end with the text, or only a tail of it when the screen is full, after whatever
    // is left of the screen before the caret; "a character lost" drops "ö", and " cd" alone shows
    // nothing of the text.
    const Case cases[] = {
        {"the top rows scrolled away", rows + "\n\n", 8, "2\n3\n$ hello wörld ✓\n", true},
        {"only the text's end is on the screen", rows + "\n\n", 8, "llo wörld ✓\n\n", true},
        {"inserted mid-line, the top rows gone", "1\n2\n$ ab cd\n", 8, "2\n$ abhello wörld ✓ cd", true},
        {"scrolled, but nothing landed", rows + "\n\n", 8, "2\n3\n$ \n", false},
        {"scrolled, a character lost", rows + "\n\n", 8, "2\n3\n$ hello wrld ✓", false},
        {"scrolled, landed twice", rows + "\n\n", 8, "3\n$ hello wörld ✓hello wörld ✓", false},
        {"mid-line, only what followed the caret shows", "1\n2\n$ ab cd\n", 8, " cd", false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.field = FakeField{c.before, c.caret, std::nullopt, nullptr, 0, true};
        h.strategies[K::keystroke] = std::make_shared<FakeStrategy>(
            K::keystroke, [&h, &c](const std::string&, std::stop_token) -> std::optional<TWXError> {
                h.calls.push_back(K::keystroke);
                h.field.value = c.screenAfter;
                return std::nullopt;
            });
        h.add(K::clipboardPaste, Effect::typeIn);
        auto chain = h.chain();
        const auto outcome = chain.inject(text, {});
        EXPECT_EQ(outcome.isSucceeded(), c.landed) << c.name;
        // Even rows that did not land expect no paste: each screen changed, so a second technique
        // could insert twice.
        EXPECT_EQ(h.calls, std::vector<K>{K::keystroke}) << c.name;
    }
}

TEST(ChainOrchestratorTest, TextTypedOverASelectionLandsOnce) {
    Harness h;
    // The selection covers all of "abcdef", so typing "xy" replaces it and the length falls from 6
    // to 2; the chain still has to call that a landing.
    h.field = FakeField{"abcdef", 6, FocusedField::Range{0, 6}, nullptr, 0};
    h.add(K::keystroke, Effect::typeIn);
    h.add(K::clipboardPaste, Effect::typeIn);
    auto chain = h.chain();
    EXPECT_EQ(chain.inject("xy", {}), InjectionOutcome::succeeded());
    EXPECT_EQ(h.field.value, "xy");
    EXPECT_EQ(h.calls, std::vector<K>{K::keystroke});
}

TEST(ChainOrchestratorTest, WithoutCaretGrowthByTheTextDecides) {
    Harness h;
    // No caret and no selection, so only the field's growth by exactly the text can show a
    // landing.
    h.field = FakeField{"ab", std::nullopt, std::nullopt, nullptr, 0};
    h.add(K::keystroke, Effect::typeIn);
    auto chain = h.chain();
    // "👍🏽" is two code points and eight UTF-8 bytes, so "ab" must grow by the text's full length,
    // whatever the unit.
    EXPECT_EQ(chain.inject("c👍🏽", {}), InjectionOutcome::succeeded());
    EXPECT_EQ(h.field.value, "abc👍🏽");
}

// Empty text returns success before any trust check, field read, technique or report.
TEST(ChainOrchestratorTest, EmptyTextDoesNothing) {
    Harness h;
    h.add(K::keystroke, Effect::typeIn);
    Log::Capture capture;
    auto chain = h.chain();
    EXPECT_EQ(chain.inject("", {}), InjectionOutcome::succeeded());
    EXPECT_TRUE(h.authorizer->prompts.empty());
    EXPECT_EQ(h.reader->fieldReads, 0);
    EXPECT_TRUE(h.calls.empty());
    EXPECT_TRUE(h.reports.empty());
    EXPECT_TRUE(capture.hasLine("injector", "inject skipped: empty text"));
}

TEST(ChainOrchestratorTest, UntrustedProcessTriesNothing) {
    Harness h;
    // An untrusted process fails with `accessibilityDenied` and runs no technique at all.
    h.authorizer->trusted = false;
    h.add(K::keystroke, Effect::typeIn);
    Log::Capture capture;
    auto chain = h.chain();
    const auto outcome = chain.inject("hi", {});
    ASSERT_TRUE(outcome.isFailed());
    EXPECT_EQ(outcome.error()->code, TWXError::Code::accessibilityDenied);
    EXPECT_EQ(outcome.error()->userMessage,
              "Enable Accessibility for Tellwick in the desktop settings, then try again.");
    EXPECT_TRUE(h.calls.empty());
    EXPECT_TRUE(capture.hasLine("injector", "Accessibility denied — no strategy attempted"));
}

TEST(ChainOrchestratorTest, FirstStrategyOfAKindWins) {
    Harness h;
    h.add(K::keystroke, Effect::nothing);
    // A second keystroke strategy with no run function; the chain must never call it, even though
    // the first one did not land.
    auto second = std::make_shared<FakeStrategy>(K::keystroke, nullptr);
    auto chain = h.chain({second});
    chain.inject("hi", {});
    EXPECT_EQ(h.calls.size(), 1u);
    EXPECT_TRUE(second->calls.empty());
}

TEST(ChainOrchestratorTest, StopBeforeTheNextTechniqueFails) {
    Harness h;
    std::stop_source stop;
    // Refuses and requests a stop within the same call, so the stop is checked after a technique
    // that left the field alone and before the next one starts.
    h.strategies[K::accessibilitySetValue] = std::make_shared<FakeStrategy>(
        K::accessibilitySetValue, [&](const std::string&, std::stop_token) -> std::optional<TWXError> {
            stop.request_stop();
            return refusal;
        });
    h.add(K::keystroke, Effect::typeIn);
    h.overrides->list = std::vector<K>{K::accessibilitySetValue, K::keystroke};
    auto chain = h.chain();
    const auto outcome = chain.inject("hi", stop.get_token());
    EXPECT_EQ(outcome, InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                                         "Cancelled before text could be inserted.",
                                                         "stop requested before strategy keystroke")));
    EXPECT_EQ(h.field.value, "");
}

// Each wait after a posting ends early on a stop request; the text is in flight, so the request
// counts as done, unreported.
TEST(ChainOrchestratorTest, StopDuringEachWaitAfterPostingSucceedsUnreported) {
    // 0 stops the chain during its settle wait; 1 and 3 stop it during the first and third polls
    // of the watch.
    for (int waitsBeforeStop : {0, 1, 3}) {  // the settle wait, then the polls of the watch
        Harness h;
        h.add(K::keystroke, Effect::nothing);  // never lands: the watch polls to its end unless stopped
        h.add(K::clipboardPaste, Effect::typeIn);
        // Time moves only when the test advances it; `waitForWait(i)` returns once the chain has
        // begun its i-th wait, and the ASSERT fails the case if it never does.
        auto time = std::make_shared<testing::SteppedTime>();
        ChainOrchestrator chain({.strategies = {h.strategies[K::keystroke], h.strategies[K::clipboardPaste]},
                                 .overrides = h.overrides,
                                 .reader = h.reader,
                                 .authorizer = h.authorizer,
                                 .sleeper = time,
                                 .clock = time->clock(),
                                 .report = [&](const InjectionReport& r) { h.reports.push_back(r); },
                                 .landing = {.settleDelay = std::chrono::milliseconds(200)}});
        Log::Capture capture;
        std::stop_source stop;
        // Run on another thread, since `inject` blocks in waits that only this thread can end;
        // `result.get()` then waits for it to finish.
        auto result = std::async(std::launch::async, [&] { return chain.inject("hi", stop.get_token()); });
        for (int i = 1; i <= waitsBeforeStop; ++i) {
            ASSERT_TRUE(time->waitForWait(i));
            // 200 ms ends the settle wait and each poll, so the chain moves on to its next wait.
            time->time.advance(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(time->waitForWait(waitsBeforeStop + 1));
        stop.request_stop();
        // Succeeds although keystroke never lands and paste never runs: once posted, the text may
        // still arrive.
        EXPECT_EQ(result.get(), InjectionOutcome::succeeded()) << waitsBeforeStop;
        EXPECT_TRUE(h.reports.empty());
        EXPECT_EQ(h.calls, std::vector<K>{K::keystroke});
        EXPECT_TRUE(capture.hasLine("injector",
                                    "inject cancelled post-side-effect; already in flight via keystroke"));
    }
}

TEST(ChainOrchestratorTest, WaitsSettleThenPollsBoundedWhileTheFieldIsUnchanged) {
    Harness h;
    h.add(K::keystroke, Effect::nothing);
    auto chain = h.chain();
    chain.inject("hi", {});
    ASSERT_FALSE(h.sleeper->waits.empty());
    EXPECT_EQ(h.sleeper->waits.front(), std::chrono::milliseconds(200));
    // 200 ms of settle, then polls adding up to one second while the field stays the same; `total`
    // sums every wait.
    EXPECT_EQ(h.sleeper->total(), std::chrono::milliseconds(200 + 1000));
}

// Each read of the field takes 300 ms (on Chromium a read walks the page's tree): the watch still
// ends a second after the settle delay, not after twenty polls and their reads.
TEST(ChainOrchestratorTest, TheLandingWatchIsBoundedInTimeWhateverAReadTakes) {
    Harness h;
    h.add(K::keystroke, Effect::nothing);
    // Each read costs 300 ms of virtual time on top of the polls' own waits.
    h.field.beforeRead = [&h](FakeField&) { h.sleeper->spend(ms(300)); };
    auto chain = h.chain();
    EXPECT_TRUE(chain.inject("hi", {}).isFailed());
    // The watch ends on the clock, between 1200 ms and at most one read's 300 ms later.
    EXPECT_GE(h.sleeper->now(), ms(200 + 1000));
    EXPECT_LE(h.sleeper->now(), ms(200 + 1000 + 300));
}

// A page that refuses the paste (its listener calls preventDefault()) while each look at its field
// takes 300 ms: the user's clipboard comes back about 2 s after the key, the field is seen
// unchanged, and the text is typed instead; the verdict comes within a few seconds.
TEST(ChainOrchestratorTest, ARefusedPasteGivesTheClipboardBackAndAVerdictInTime) {
    Harness h;
    // A browser bundle, so the chain tries paste before keystrokes.
    h.reader->bundleID = "Chromium";  // pastes first
    h.field.beforeRead = [&h](FakeField&) { h.sleeper->spend(ms(300)); };
    auto board = std::make_shared<testing::FakePasteboard>();
    // The user's clipboard before the paste; the test checks it is back afterwards.
    board->contents = PasteboardSnapshot{0, {{{"UTF8_STRING", "the user's"}}}};
    // -1 means "not happened yet"; the ASSERT below checks that the key was actually sent.
    ms keyAt{-1}, restoredAt{-1};
    board->onRestore = [&] { restoredAt = h.sleeper->now(); };
    auto paste = std::make_shared<ClipboardPasteStrategy>(
        board,
        [&] {
            keyAt = h.sleeper->now();
            // The refused paste still read the board twice, yet the field is left unchanged.
            board->requests += 2;  // read for the page's paste event, which the page refuses
            return true;
        },
        h.sleeper, h.sleeper->clock(),
        [&h](ms) -> std::optional<FieldContent> {
            h.sleeper->spend(ms(300));
            return FieldContent{*h.field.value, h.field.value};
        });
    h.add(K::keystroke, Effect::typeIn);
    // Paste is passed as an extra strategy; the map holds only keystroke, so both kinds are
    // registered once.
    auto chain = h.chain({paste});
    EXPECT_EQ(chain.inject("hi", {}), InjectionOutcome::succeeded());
    EXPECT_EQ(h.reports, (std::vector<InjectionReport>{{"Chromium", K::keystroke}}));
    EXPECT_EQ(h.field.value, "hi");
    EXPECT_EQ(board->contents->items,
              (std::vector<std::map<std::string, std::string>>{{{"UTF8_STRING", "the user's"}}}));
    ASSERT_GE(keyAt, ms::zero());
    // The clipboard comes back 2 s after the key, late by no more than one 300 ms look.
    EXPECT_GE(restoredAt - keyAt, ms(2000));
    EXPECT_LE(restoredAt - keyAt, ms(2000 + 300));
    // The whole verdict, paste plus the typing after it, within 5 s of virtual time.
    EXPECT_LE(h.sleeper->now(), ms(5000));
}

// Another client holds the keyboard (a password prompt): every key would go to it, so nothing is
// posted from then on, and the user reads why.
TEST(ChainOrchestratorTest, AKeyboardHeldByAnotherClientGetsNothing) {
    class FakeGrab final : public KeyboardGrabCheck {
      public:
        std::vector<bool> answers;  // one per question; held from the last on
        int asked = 0;
        bool heldByAnother() override {
            const auto i = static_cast<std::size_t>(asked++);
            // Answers by question number, sticking on the last answer; with none it never reports
            // the keyboard held. Trace of {false, true}: the first question gets false, the second
            // and all later ones true.
            return answers.empty() ? false : answers[std::min(i, answers.size() - 1)];
        }
    };
    struct Case {
        const char* name;
        std::vector<bool> held;
        std::map<K, Effect> effects;
        std::vector<K> calledInOrder;
        std::optional<std::string> detail;  // nothing: not refused for the grab
    };
    // The detail lists the techniques already tried, in brackets, before the one the grab blocked.
    const std::vector<Case> cases{
        {"held from the start",
         {true},
         {{K::keystroke, Effect::typeIn}},
         {},
         "keyboard grabbed by another client before strategy keystroke [] bundle=B"},
        {"taken after the first technique did not land",
         {false, true},
         {{K::keystroke, Effect::nothing}, {K::clipboardPaste, Effect::typeIn}},
         {K::keystroke},
         "keyboard grabbed by another client before strategy clipboardPaste [keystroke] bundle=B"},
        {"free", {false}, {{K::keystroke, Effect::typeIn}}, {K::keystroke}, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        h.reader->bundleID = "B";
        for (const auto& [kind, effect] : c.effects) h.add(kind, effect);
        auto grab = std::make_shared<FakeGrab>();
        grab->answers = c.held;
        std::vector<std::shared_ptr<InjectionStrategy>> list;
        for (auto& [kind, s] : h.strategies) list.push_back(s);
        Log::Capture capture;
        ChainOrchestrator chain({.strategies = list,
                                 .overrides = h.overrides,
                                 .reader = h.reader,
                                 .authorizer = h.authorizer,
                                 .sleeper = h.sleeper,
                                 .clock = h.sleeper->clock(),
                                 .report = [&h](const InjectionReport& r) { h.reports.push_back(r); },
                                 .grabCheck = grab});
        const auto outcome = chain.inject("hi", {});
        EXPECT_EQ(h.calls, c.calledInOrder) << c.name;
        if (!c.detail) {
            EXPECT_EQ(outcome, InjectionOutcome::succeeded()) << c.name;
            continue;
        }
        EXPECT_EQ(outcome, InjectionOutcome::failed(TWXError(
                               TWXError::Code::injectionFailed,
                               "Another window has taken the keyboard (a password prompt, perhaps), so the "
                               "text was not inserted.",
                               *c.detail)))
            << c.name;
        // Nothing reaches the field once the grab is seen, and no report is made.
        EXPECT_EQ(h.field.value, "") << c.name;
        EXPECT_TRUE(h.reports.empty()) << c.name;
    }
}

// Typed text the target shows at once, then the user types on (0 ms after, or a correction a
// moment later) before the first wait is over: the look right after typing decides, in the chain
// and in the stand-alone request alike.
TEST(ChainOrchestratorTest, KeystrokesSeenHoldingTheTextLandWhateverTheUserDoesNext) {
    for (const bool standAlone : {false, true}) {
        // "x" types on after the text; "<del>" deletes its last character.
        for (const std::string edit : {"x", "<del>"}) {
            const auto name = std::string(standAlone ? "stand-alone " : "chain ") + edit;
            Harness h;
            h.field.value = "ab";
            h.field.caret = 2;
            h.reader->bundleID = "Zenity";
            auto typer = std::make_shared<testing::FakeTyper>();
            typer->effect = [&h](std::string_view text) { h.field.typeIn(std::string(text)); };
            // The user's edit comes with the first wait after typing or the second look at the field,
            // whichever is first: any time after the text showed.
            auto edited = std::make_shared<bool>(false);
            const auto userEdits = [&h, edit, edited] {
                if (std::exchange(*edited, true)) return;
                if (edit == "<del>") {
                    h.field.value->pop_back();
                } else {
                    h.field.typeIn(edit);
                }
            };
            h.sleeper->onSleep = userEdits;
            // Each copy keeps its own read count; the edit fires on the field's second read.
            h.field.beforeRead = [userEdits, reads = 0](FakeField&) mutable {
                if (++reads == 2) userEdits();
            };
            auto keys = std::make_shared<KeystrokeInjector>(h.reader, h.authorizer, typer, h.sleeper,
                                                            h.sleeper->clock());
            InjectionOutcome outcome = InjectionOutcome::succeeded();
            if (standAlone) {
                // The technique's own request, without the chain, must reach the same verdict.
                outcome = keys->request(" hi", {});
            } else {
                auto chain = h.chain({keys});
                outcome = chain.inject(" hi", {});
                EXPECT_EQ(h.reports, (std::vector<InjectionReport>{{"Zenity", K::keystroke}})) << name;
            }
            EXPECT_EQ(outcome, InjectionOutcome::succeeded()) << name;
            EXPECT_EQ(typer->typed, std::vector<std::string>{" hi"}) << name;
            // No wait ever started, so the verdict came from a look and `onSleep` never fired.
            EXPECT_TRUE(h.sleeper->waits.empty()) << name << ": the look decided, not a wait";
        }
    }
}

// A target on virtual time, reached through the real typing or paste technique: what its field
// shows each moment after the input went out (the paste key, or the last key typed; nothing: a busy
// window answers no read), and when it answers a ping sent once the posting was over. Every look at
// the field takes `lookTakes`.
struct TimedTarget {
    enum class Path { typing, paste };
    using Shows = std::function<std::optional<std::string>(ms)>;
    Path path = Path::typing;
    Shows shows;
    std::optional<ms> catchesUpAt;  // nothing: a window that cannot be asked
    ms lookTakes{0};

    Harness h;
    // -1 means nothing has been posted yet; `look` leaves the field alone until then.
    ms postedAt{-1};

    ms sincePosted() const { return h.sleeper->now() - postedAt; }
    // Spends the look's cost first, so the contents shown are those at the moment the look ends.
    void look() {
        h.sleeper->spend(lookTakes);
        if (postedAt >= ms::zero()) h.field.value = shows(sincePosted());
    }

    InjectionOutcome inject(const std::string& text) {
        // Every read of the field runs `look`, so the field follows virtual time.
        h.field.beforeRead = [this](FakeField&) { look(); };
        auto catchUp = std::make_shared<testing::FakeCatchUp>();
        // Set only when `catchesUpAt` is given; the window then answers once that much time has
        // passed since posting.
        if (catchesUpAt) catchUp->answered = [this] { return sincePosted() >= *catchesUpAt; };
        std::shared_ptr<InjectionStrategy> strategy;
        if (path == Path::typing) {
            auto typer = std::make_shared<testing::FakeTyper>();
            // All keys count as posted at the moment the typer is called.
            typer->effect = [this](std::string_view) { postedAt = h.sleeper->now(); };
            strategy = std::make_shared<KeystrokeInjector>(h.reader, h.authorizer, typer, h.sleeper,
                                                           h.sleeper->clock());
        } else {
            auto board = std::make_shared<testing::FakePasteboard>();
            strategy = std::make_shared<ClipboardPasteStrategy>(
                board,
                [this, board] {
                    postedAt = h.sleeper->now();
                    // One read of the board counts as the target taking our text.
                    board->requests = 1;  // the target reads our text at once
                    return true;
                },
                h.sleeper, h.sleeper->clock(),
                [this](ms) -> std::optional<FieldContent> {
                    look();
                    if (!h.field.value) return std::nullopt;
                    return FieldContent{*h.field.value, h.field.value};
                });
        }
        // The technique, then `fail`, so no other technique can follow whatever its verdict.
        h.overrides->list = std::vector<K>{strategy->kind(), K::fail};
        ChainOrchestrator chain({.strategies = {strategy},
                                 .overrides = h.overrides,
                                 .reader = h.reader,
                                 .authorizer = h.authorizer,
                                 .sleeper = h.sleeper,
                                 .clock = h.sleeper->clock(),
                                 .landing = {.settleDelay = ms(200)},
                                 .catchUp = catchUp});
        return chain.inject(text, {});
    }
};

// A loaded target still working through its input after its field has held still (or answered no
// read) for longer than the watch's stillness bound, and a user who types on 0.3 s after the text
// shows, with no look in between: the field holds the whole text in the end, and the verdict says
// so on both paths. Where the window cannot be asked, the field alone decides, as before. A field
// that does not hold the text (a character lost, the text twice) still fails, typed on or not.
TEST(ChainOrchestratorTest, TheVerdictWaitsForTheTargetAndLeavesTheUsersTypingAside) {
    using Path = TimedTarget::Path;
    using Shows = TimedTarget::Shows;
    // Couldn't-insert is a failure with the usual user message; couldn't-verify is `undetectable`.
    enum class Verdict { landed, couldNotInsert, couldNotVerify };
    struct Case {
        const char* name;
        Shows shows;
        std::optional<ms> catchesUpAt;
        ms lookTakes;
        Verdict verdict;
    };
    const std::string text = "hello world";
    // "hello" holds still from 300 ms to 2500 ms; asked, the window catches up at 2500 ms, when
    // the whole text shows; not asked, the watch ends on "hello" and fails.
    const Shows slowTyping = [](ms t) { return t < ms(300) ? "" : t < ms(2500) ? "hello" : "hello world"; };
    // Nothing shows until 3500 ms, when the whole text appears at once.
    const Shows slowPaste = [](ms t) { return t < ms(3500) ? "" : "hello world"; };
    // No read answers for 3 s; not asked, the field never could be read in time, so the verdict is
    // undetectable.
    const Shows busy = [](ms t) {
        return t < ms(3000) ? std::nullopt : std::optional<std::string>("hello world");
    };
    // Every look costs 500 ms, so even one begun as the input went out ends at 500 ms, past 400,
    // with " Z" already added: no look sees the text alone.
    const auto typedOn = [](std::string shown) -> Shows {
        return [shown](ms t) { return t < ms(100) ? "" : t < ms(400) ? shown : shown + " Z"; };
    };
    const Case typing[] = {
        {"slower than the stillness bound", slowTyping, ms(2500), ms(0), Verdict::landed},
        {"slower than the stillness bound, not asked", slowTyping, std::nullopt, ms(0),
         Verdict::couldNotInsert},
        {"too busy to be read", busy, ms(3000), ms(0), Verdict::landed},
        {"too busy to be read, not asked", busy, std::nullopt, ms(0), Verdict::couldNotVerify},
        {"the user types on, no look for 0.5 s", typedOn(text), ms(100), ms(500), Verdict::landed},
        {"a character lost, then the user types", typedOn("hllo world"), ms(100), ms(500),
         Verdict::couldNotInsert},
        {"the text twice, then the user types", typedOn(text + text), ms(100), ms(500),
         Verdict::couldNotInsert},
    };
    const Case paste[] = {
        {"slower than the stillness bound", slowPaste, ms(3500), ms(0), Verdict::landed},
        {"slower than the stillness bound, not asked", slowPaste, std::nullopt, ms(0),
         Verdict::couldNotInsert},
        {"too busy to be read", busy, ms(3000), ms(0), Verdict::landed},
        {"the user types on, no look for 0.5 s", typedOn(text), ms(100), ms(500), Verdict::landed},
        {"a character lost, then the user types", typedOn("hllo world"), ms(100), ms(500),
         Verdict::couldNotInsert},
    };
    // Runs the same checks over both paths; the paste list has no unasked busy row.
    for (const auto& [path, cases] : {std::pair{Path::typing, std::span<const Case>(typing)},
                                      std::pair{Path::paste, std::span<const Case>(paste)}}) {
        for (const auto& c : cases) {
            const auto name = std::string(path == Path::typing ? "typing, " : "paste, ") + c.name;
            TimedTarget target{
                .path = path, .shows = c.shows, .catchesUpAt = c.catchesUpAt, .lookTakes = c.lookTakes};
            const auto outcome = target.inject(text);
            switch (c.verdict) {
                case Verdict::landed:
                    EXPECT_EQ(outcome, InjectionOutcome::succeeded()) << name;
                    break;
                case Verdict::couldNotVerify:
                    EXPECT_TRUE(outcome.isUndetectable()) << name;
                    break;
                case Verdict::couldNotInsert:
                    ASSERT_TRUE(outcome.isFailed()) << name;
                    EXPECT_EQ(outcome.error()->userMessage,
                              "Couldn't insert the text into the focused field.")
                        << name;
                    break;
            }
        }
    }
}

// A window that never catches up (a hung one) is watched no longer than the watch's longest bound,
// counted from the settle delay, however still its field holds meanwhile.
TEST(ChainOrchestratorTest, AWindowThatNeverCatchesUpIsWatchedNoLongerThanTheLongestBound) {
    // The field holds "hel" from 300 ms on, and the window would answer only after 1,000,000 ms.
    TimedTarget target{.shows = [](ms t) { return t < ms(300) ? "" : "hel"; }, .catchesUpAt = ms(1'000'000)};
    EXPECT_TRUE(target.inject("hello").isFailed());
    // The watch ends between 10200 ms and 50 ms later after posting: the 200 ms settle plus its 10
    // s longest bound.
    EXPECT_GE(target.sincePosted(), ms(200 + 10000));
    EXPECT_LE(target.sincePosted(), ms(200 + 10000 + 50));
}

}  // namespace
}  // namespace tellwick
