/*
 * Exercises DictionaryEditor over the fakes in EditorRig: the static validation and duplicate
 * rules, adding, updating and deleting terms, reloading, importing tab-separated text and files,
 * and exporting. Each action is followed by rig.settle() before its outcome is checked, and
 * outcomes are read from the done callbacks, statusMessage(), the fake store's saved entries and
 * batch sizes, and the names logged in rig.calls ("now", "makeID", "dictionaryChange"). Several
 * tests use rig.main and rig.runner step by step to show which work runs on which of the two
 * queues. The last test runs the editor against a LocalStore on a database file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "foundation/Log.h"
#include "settings/DictionaryEditor.h"
#include "settings/DictionaryImport.h"
#include "settings/SettingsFakes.h"
#include "store/LocalStore.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using test::EditorRig;
using test::entry;
using Source = DictionaryEntry::Source;
using ::testing::ElementsAre;

TEST(DictionaryEditorTest, ValidationAndDuplicateRules) {
    // The phrase is checked before the spelling, and whitespace beyond ASCII counts as empty: an
    // ideographic space with a newline is still "nothing heard", even when a spelling is given.
    EXPECT_EQ(DictionaryEditor::validationMessage("   ", ""), "Enter the word or phrase as it's heard.");
    EXPECT_EQ(DictionaryEditor::validationMessage("\u3000\n", "x"),
              "Enter the word or phrase as it's heard.");
    EXPECT_EQ(DictionaryEditor::validationMessage("foo", " \t"), "Enter the correct spelling to use.");
    // Both fields have text once trimmed, so surrounding spaces give no message.
    EXPECT_EQ(DictionaryEditor::validationMessage(" foo", "Foo "), std::nullopt);

    // The list holds a precomposed "café" and "Kubectl"; the cases show the match ignores case and
    // surrounding whitespace and treats composed and decomposed accents as equal.
    const std::vector<DictionaryEntry> list = {entry("a", "caf\u00E9", "Caf\u00E9"),
                                               entry("b", "Kubectl", "kubectl")};
    struct Case {
        std::string candidate;
        std::optional<std::string> excluding;
        bool duplicate;
    };
    // "cafe" without the accent is not a match, so accents are compared, not stripped. Excluding
    // "b" hides the only "kubectl" entry, while excluding "a" still finds it under "b".
    const std::vector<Case> cases = {
        {"CAFE\u0301", std::nullopt, true},   // decomposed and upper-case
        {"  kubectl\n", std::nullopt, true},  // trimmed first
        {"kubectl", std::string("b"), false}, {"kubectl", std::string("a"), true},
        {"cafe", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        EXPECT_EQ(DictionaryEditor::isDuplicatePhrase(c.candidate, list, c.excluding), c.duplicate);
    }
}

// One scenario for runChangeCases. withStore false builds the rig without a dictionary store.
// existing and failing seed the fake store, with failing naming phrases whose save the store
// refuses. failReload makes the store fail every later call. The expected fields default to a
// failed result, no status, no saves and no change notices.
struct ChangeCase {
    const char* name;
    bool withStore = true;
    std::vector<DictionaryEntry> existing;
    std::set<std::string> failing;
    bool failReload = false;
    std::function<void(DictionaryEditor&, std::function<void(bool)>)> act;
    bool result = false;
    std::optional<std::string> status;
    int saves = 0;
    int dictionaryChanges = 0;
};

// For each case, a fresh rig is seeded and the editor is reloaded so its list matches the store.
// Only then is failAll armed, so that the failure hits just the reloads the act triggers.
void runChangeCases(const std::vector<ChangeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig(c.withStore);
        if (rig.dictionary) {
            rig.dictionary->entries = c.existing;
            rig.dictionary->failingPhrases = c.failing;
        }
        const auto editor = rig.make();
        if (rig.dictionary) {
            editor->reloadDictionary();
            rig.settle();
            rig.dictionary->failAll = c.failReload;
        }
        // Setting a message first means an expected empty status proves the act cleared it, not
        // merely that nothing was ever set.
        editor->setStatusMessage("earlier message");
        std::optional<bool> result;
        c.act(*editor, [&](bool ok) { result = ok; });
        rig.settle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(editor->statusMessage(), c.status);
        EXPECT_EQ(rig.dictionary ? static_cast<int>(rig.dictionary->saved.size()) : 0, c.saves);
        EXPECT_EQ(rig.count("dictionaryChange"), c.dictionaryChanges);
        // After a successful act with a working reload, the editor's list has been refreshed to
        // what the store now holds.
        if (c.result && !c.failReload) {
            EXPECT_EQ(editor->entries(), rig.dictionary->all().get());
        }
    }
}

// In these cases validation runs before the store is looked for: with no store, an empty phrase
// still gets the validation message. A refused save costs one save and sends no change notice. A
// save whose follow-up reload fails still reports true, sends a notice, and leaves the status
// empty.
TEST(DictionaryEditorTest, AddingATerm) {
    const std::vector<DictionaryEntry> foo = {entry("e1", "foo", "Foo")};
    const auto add = [](std::string phrase, std::string canonical) {
        return
            [=](DictionaryEditor& m, std::function<void(bool)> done) { m.addEntry(phrase, canonical, done); };
    };
    runChangeCases({
        {.name = "saved",
         .existing = foo,
         .act = add("  k8s ", " Kubernetes\n"),
         .result = true,
         .saves = 1,
         .dictionaryChanges = 1},
        {.name = "phrase only spaces",
         .existing = foo,
         .act = add("   ", ""),
         .status = "Enter the word or phrase as it's heard."},
        {.name = "no spelling",
         .existing = foo,
         .act = add("bar", " "),
         .status = "Enter the correct spelling to use."},
        {.name = "duplicate in another case",
         .existing = foo,
         .act = add("  Foo ", "x"),
         .status = "\u201CFoo\u201D is already in your dictionary."},
        {.name = "duplicate composed differently",
         .existing = {entry("e2", "caf\u00E9", "Caf\u00E9")},
         .act = add("Cafe\u0301", "x"),
         .status = "\u201CCafe\u0301\u201D is already in your dictionary."},
        {.name = "validation before the store",
         .withStore = false,
         .act = add("", "x"),
         .status = "Enter the word or phrase as it's heard."},
        {.name = "no store",
         .withStore = false,
         .act = add("bar", "Bar"),
         .status = "Local storage is unavailable."},
        {.name = "save fails",
         .existing = foo,
         .failing = {"bar"},
         .act = add("bar", "Bar"),
         .status = "Couldn't save the term.",
         .saves = 1},
        {.name = "saved but the reload fails",
         .existing = foo,
         .failReload = true,
         .act = add("bar", "Bar"),
         .result = true,
         .saves = 1,
         .dictionaryChanges = 1},
    });
}

// The check order shown is validation, then the duplicate check against other entries, then
// whether the id exists. An unknown id "e9" given an empty spelling gets the spelling message, and
// given "bar" it gets the duplicate message, not "no longer exists". An entry's own phrase in
// another case passes, because its own id is excluded.
TEST(DictionaryEditorTest, UpdatingATerm) {
    const std::vector<DictionaryEntry> two = {entry("e1", "foo", "Foo"), entry("e2", "bar", "Bar")};
    const auto update = [](std::string id, std::string phrase, std::string canonical) {
        return [=](DictionaryEditor& m, std::function<void(bool)> done) {
            m.updateEntry(id, phrase, canonical, done);
        };
    };
    runChangeCases({
        {.name = "own phrase in another case",
         .existing = two,
         .act = update("e1", " Foo ", "FOO"),
         .result = true,
         .saves = 1,
         .dictionaryChanges = 1},
        {.name = "another entry's phrase",
         .existing = two,
         .act = update("e1", "BAR", "x"),
         .status = "Another term already uses that wording."},
        {.name = "gone",
         .existing = two,
         .act = update("e9", "baz", "Baz"),
         .status = "That term no longer exists."},
        {.name = "validation first",
         .existing = two,
         .act = update("e9", "baz", ""),
         .status = "Enter the correct spelling to use."},
        {.name = "duplicate before gone",
         .existing = two,
         .act = update("e9", "bar", "x"),
         .status = "Another term already uses that wording."},
        {.name = "no store",
         .withStore = false,
         .act = update("e1", "foo", "Foo"),
         .status = "Local storage is unavailable."},
        {.name = "save fails",
         .existing = two,
         .failing = {"baz"},
         .act = update("e1", "baz", "Baz"),
         .status = "Couldn't save the changes.",
         .saves = 1},
    });

    // What is saved: the trimmed texts and a new update time; everything else as it was.
    EditorRig rig;
    // A suggested entry with a hint and a weight, so the check can see that only phrase, spelling
    // and update time change on update.
    auto suggested = entry("e1", "foo", "Foo", Source::suggested);
    suggested.phoneticHint = "fu";
    suggested.weight = 2.5;
    rig.dictionary->entries = {suggested};
    const auto editor = rig.make();
    editor->reloadDictionary();
    rig.settle();
    editor->updateEntry("e1", " fooo\t", " Fooo ");
    rig.settle();
    ASSERT_EQ(rig.dictionary->saved.size(), 1u);
    auto expected = suggested;
    expected.phrase = "fooo";
    expected.canonical = "Fooo";
    // The rig's first clock reading is 1001. The earlier reload took no reading, so the update
    // gets that first value.
    expected.updatedAt = 1001;
    EXPECT_EQ(rig.dictionary->saved[0], expected);
}

// Deleting an id the store does not have still reports success and sends a change notice. No
// delete case records a save.
TEST(DictionaryEditorTest, DeletingATerm) {
    const std::vector<DictionaryEntry> foo = {entry("e1", "foo", "Foo")};
    const auto remove = [](std::string id) {
        return [=](DictionaryEditor& m, std::function<void(bool)> done) { m.deleteEntry(id, done); };
    };
    runChangeCases({
        {.name = "deleted", .existing = foo, .act = remove("e1"), .result = true, .dictionaryChanges = 1},
        {.name = "no such row", .existing = foo, .act = remove("e9"), .result = true, .dictionaryChanges = 1},
        {.name = "no store",
         .withStore = false,
         .act = remove("e1"),
         .status = "Local storage is unavailable."},
    });
    // With failDelete armed, the delete is not settled as a success: a status message and no
    // change notice.
    EditorRig rig;
    rig.dictionary->entries = foo;
    rig.dictionary->failDelete = true;
    const auto editor = rig.make();
    editor->deleteEntry("e1");
    rig.settle();
    EXPECT_EQ(editor->statusMessage(), "Couldn't delete the term.");
    EXPECT_EQ(rig.count("dictionaryChange"), 0);
}

// The editor reads the time before asking for an id, and sends the change notice last. The saved
// entry gets weight 1.0, the manual source, no hint, and the same creation and update time.
TEST(DictionaryEditorTest, NewEntriesTakeTheTimeBeforeTheIdAndAreManual) {
    EditorRig rig;
    const auto editor = rig.make();
    // make() may itself log calls, so the log is cleared to compare only what addEntry caused.
    rig.calls.clear();
    editor->addEntry("k8s", "Kubernetes");
    rig.settle();
    EXPECT_THAT(rig.calls, ElementsAre("now", "makeID", "dictionaryChange"));
    ASSERT_EQ(rig.dictionary->saved.size(), 1u);
    EXPECT_EQ(rig.dictionary->saved[0], (DictionaryEntry{.id = "id-1",
                                                         .phrase = "k8s",
                                                         .canonical = "Kubernetes",
                                                         .phoneticHint = std::nullopt,
                                                         .weight = 1.0,
                                                         .source = Source::manual,
                                                         .createdAt = 1001,
                                                         .updatedAt = 1001}));
    // No reload was called here, so the editor's list matching the store shows that the add
    // reloads the list after it saves.
    EXPECT_EQ(editor->entries(), rig.dictionary->entries);
}

TEST(DictionaryEditorTest, ReloadFailureKeepsTheListAndSaysSo) {
    EditorRig rig;
    rig.dictionary->entries = {entry("e1", "foo", "Foo")};
    const auto editor = rig.make();
    // The first reload fills the list; only then is the failure armed, so the second reload is the
    // one that fails and must keep the earlier entries.
    editor->reloadDictionary();
    rig.settle();
    rig.dictionary->failAll = true;
    editor->reloadDictionary();
    rig.settle();
    EXPECT_EQ(editor->entries().size(), 1u);
    EXPECT_EQ(editor->statusMessage(), "Couldn't load the dictionary.");

    EditorRig none(false);
    const auto bare = none.make();
    // With no store, the message is set at once, without settling, so this path queues nothing.
    bare->reloadDictionary();
    EXPECT_EQ(bare->statusMessage(), "Local storage is unavailable.");
}

// hold makes the fake store keep its answers until release(). Both adds check the editor's
// in-memory list, which is still empty, so neither sees the other and both saves reach the store.
TEST(DictionaryEditorTest, OverlappingAddsEachCheckTheListTheyStartedWith) {
    EditorRig rig;
    rig.dictionary->hold = true;
    const auto editor = rig.make();
    std::vector<bool> results;
    editor->addEntry("foo", "Foo", [&](bool ok) { results.push_back(ok); });
    editor->addEntry("FOO", "Foo", [&](bool ok) { results.push_back(ok); });
    // Neither saw the other in the list, so both reach the store.
    EXPECT_EQ(rig.dictionary->saved.size(), 2u);
    // Set after both saves were recorded but before release, this refusal takes effect only when
    // the held answers come out.
    rig.dictionary->failingPhrases = {"FOO"};  // the store's own unique rule refuses the second
    rig.dictionary->release();
    rig.settle();
    // The refusal comes back first; the success, finishing after its reload, has the last word.
    EXPECT_THAT(results, ElementsAre(false, true));
    // The successful add finishes after its reload, which clears the status. Only one entry is in
    // the list.
    EXPECT_EQ(editor->statusMessage(), std::nullopt);
    EXPECT_EQ(editor->entries().size(), 1u);
}

// The summary has two wordings. With no failures it uses the long form, with "term"/"terms" and
// "duplicate"/"duplicates" agreeing with the counts. When something could not be saved, it drops
// the noun after the imported count. Each import sends exactly one change notice, even for an
// empty file.
TEST(DictionaryEditorTest, ImportCountsSummarisesAndReloadsOnce) {
    struct Case {
        const char* name;
        std::vector<DictionaryEntry> existing;
        std::string text;
        std::set<std::string> failing;
        DictionaryEditor::ImportCounts counts;
        std::string summary;
        int failedLogLines;
        // Terms are written in rounds. A round holds each phrase's first form, and later case or
        // accent variants of that phrase wait. A variant is tried in a later round only if the
        // first form failed.
        std::vector<std::size_t> batches;  // one write per round, not one per line
    };
    const std::vector<Case> cases = {
        {"empty file", {}, "", {}, {0, 0}, "Imported 0 terms, skipped 0 duplicates.", 0, {}},
        {"one new, one present",
         {entry("e1", "Foo", "Foo")},
         "foo\tFOO\nbar\tBar\n",
         {},
         {1, 1},
         "Imported 1 term, skipped 1 duplicate.",
         0,
         {1}},
        {"later case variant skipped",
         {},
         "Foo\tA\nfoo\tB\n",
         {},
         {1, 1},
         "Imported 1 term, skipped 1 duplicate.",
         0,
         {1}},
        {"composed and decomposed are one phrase",
         {},
         "caf\u00E9\tA\nCAFE\u0301\tB\n",
         {},
         {1, 1},
         "Imported 1 term, skipped 1 duplicate.",
         0,
         {1}},
        {"every save fails",
         {},
         "a\tA\nb\tB\nc\tC\n",
         {"a", "b", "c"},
         {0, 0},
         "Imported 0, skipped 0 duplicates; 3 couldn't be saved (storage error).",
         3,
         {3}},
        {"a failed phrase is tried again later",
         {},
         "Foo\tA\nx\tX\nfoo\tB\nFOO\tC\ny\tY\n",
         {"Foo"},
         {3, 1},
         "Imported 3, skipped 1 duplicate; 1 couldn't be saved (storage error).",
         1,
         {3, 1}},
        {"two saved, one failed",
         {},
         "# comment\n\na\tA\nb\tB\nc\tC\n",
         {"b"},
         {2, 0},
         "Imported 2, skipped 0 duplicates; 1 couldn't be saved (storage error).",
         1,
         {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log::Capture log;
        EditorRig rig;
        rig.dictionary->entries = c.existing;
        rig.dictionary->failingPhrases = c.failing;
        const auto editor = rig.make();
        editor->reloadDictionary();
        rig.settle();
        rig.calls.clear();
        std::optional<DictionaryEditor::ImportCounts> counts;
        editor->importDictionary(c.text, [&](DictionaryEditor::ImportCounts answer) { counts = answer; });
        rig.settle();
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(editor->statusMessage(), c.summary);
        EXPECT_EQ(rig.count("dictionaryChange"), 1);
        // Ids are made only for terms actually sent to the store, whether saved or refused;
        // skipped duplicates never get one.
        EXPECT_EQ(rig.count("makeID"), c.counts.imported + c.failedLogLines);
        // The list grows by the imported count, so the import reloads the dictionary after its
        // rounds.
        EXPECT_EQ(editor->entries().size(), c.existing.size() + static_cast<std::size_t>(c.counts.imported));
        int failures = 0;
        // Each refused save logs one error under the "store" category. The fake's message carries
        // the unique-constraint text.
        for (const auto& line : log.lines()) {
            if (line.category != "store") continue;
            EXPECT_EQ(line.level, spdlog::level::err);
            EXPECT_THAT(line.message, ::testing::StartsWith("dictionary import: upsert failed: "));
            EXPECT_THAT(line.message, ::testing::HasSubstr("UNIQUE constraint failed"));
            ++failures;
        }
        EXPECT_EQ(failures, c.failedLogLines);
        EXPECT_EQ(rig.dictionary->batchSizes, c.batches);
    }
}

// Traced: "A" is a case variant of "a", so round 1 writes a and b (2). The whole batch fails, so
// "A" goes into round 2 (1) and fails too. All three lines count as unsaved, yet the change notice
// is still sent once.
TEST(DictionaryEditorTest, ImportBatchThatFailsAsAWholeSavesNothing) {
    Log::Capture log;
    EditorRig rig;
    rig.dictionary->failBatches = true;
    const auto editor = rig.make();
    editor->importDictionary("a\tA\nA\tB\nb\tB\n");
    rig.settle();
    // Both keys failed, so the later "A" line is tried again, and fails again.
    EXPECT_EQ(rig.dictionary->batchSizes, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(editor->statusMessage(),
              "Imported 0, skipped 0 duplicates; 3 couldn't be saved (storage error).");
    EXPECT_TRUE(log.hasLine("store", "dictionary import: upsert failed: database or disk is full"));
    EXPECT_EQ(rig.count("dictionaryChange"), 1);
}

// "B\tX" is a duplicate of "b", so it gets no clock reading or id. Each saved line takes its own
// time then its own id, in file order.
TEST(DictionaryEditorTest, ImportSavesEachNewLineInFileOrderWithItsOwnTimeAndId) {
    EditorRig rig;
    const auto editor = rig.make();
    rig.calls.clear();
    editor->importDictionary("b\tB\na\tA\nB\tX\n");
    rig.settle();
    std::vector<std::string> saved;
    for (const auto& e : rig.dictionary->saved) {
        saved.push_back(e.id + " " + e.phrase + " " + e.canonical + " " + std::to_string(e.createdAt));
        EXPECT_EQ(e.createdAt, e.updatedAt);
        EXPECT_EQ(e.source, Source::manual);
    }
    EXPECT_THAT(saved, ElementsAre("id-1 b B 1001", "id-2 a A 1002"));
    EXPECT_THAT(rig.calls, ElementsAre("now", "makeID", "now", "makeID", "dictionaryChange"));
}

TEST(DictionaryEditorTest, ImportWithoutAStoreDoesNothing) {
    EditorRig rig(false);
    const auto editor = rig.make();
    rig.calls.clear();
    std::optional<DictionaryEditor::ImportCounts> counts;
    // Without a store, the callback gets zero counts at once, unsettled, and no clock, id or
    // notice call is made.
    editor->importDictionary("a\tA\n", [&](auto answer) { counts = answer; });
    EXPECT_EQ(counts, (DictionaryEditor::ImportCounts{0, 0}));
    EXPECT_EQ(editor->statusMessage(), "Local storage is unavailable.");
    EXPECT_TRUE(rig.calls.empty());
}

// The text is parsed, its terms checked and made into entries on the runner; the main thread only
// hands each batch to the store, whose answer comes back through it, and no thread waits for the
// store meanwhile.
TEST(DictionaryEditorTest, ImportDecidesOffTheMainThreadAndNoThreadWaitsForTheStore) {
    EditorRig rig;
    rig.dictionary->hold = true;
    const auto editor = rig.make();
    editor->importDictionary("a\tA\nb\tB\nA\tX\n");
    // Running only the main queue writes nothing and reads no clock. The parsing task is left
    // waiting on the runner.
    rig.main.runPending();
    EXPECT_TRUE(rig.dictionary->batchSizes.empty());
    EXPECT_EQ(rig.count("now"), 0);
    EXPECT_EQ(rig.runner.pendingCount(), 1u);
    // Traced: the runner parses three lines and builds entries for a and b, reading the clock
    // twice, since A is a duplicate. The main thread hands over a batch of 2, which the held store
    // leaves unanswered, so there is no status yet.
    rig.settle();  // comes back with the batch unanswered: nothing is parked waiting for it
    EXPECT_EQ(rig.dictionary->batchSizes, (std::vector<std::size_t>{2}));
    EXPECT_EQ(rig.count("now"), 2);
    EXPECT_EQ(editor->statusMessage(), std::nullopt);
    rig.dictionary->release();
    // The released answer reaches the main queue, which only passes it back to the runner to be
    // recorded, so one runner task is pending again.
    rig.main.runPending();
    EXPECT_EQ(rig.runner.pendingCount(), 1u) << "the answer is recorded on the runner";
    rig.settle();
    // Both terms saved, so there is no second round, and the summary counts the held duplicate.
    EXPECT_EQ(rig.dictionary->batchSizes, (std::vector<std::size_t>{2}));
    EXPECT_EQ(editor->statusMessage(), "Imported 2 terms, skipped 1 duplicate.");
}

// A term line holding a control character is left out and counted in the summary, and the rest of
// the file imports. A line with no phrase (it begins with a tab) is dropped as a blank line is,
// without a word in the summary.
TEST(DictionaryEditorTest, ImportCountsTheLinesItRefusesAndDropsThoseWithNoPhrase) {
    struct Case {
        const char* name;
        std::string text;
        std::set<std::string> failing;
        DictionaryEditor::ImportCounts counts;
        std::string summary;
        std::vector<std::string> saved;
    };
    using namespace std::string_literals;
    // When lines are refused, the summary takes the short form and adds "N lines refused (control
    // characters)", singular for one.
    const std::vector<Case> cases = {
        {"NUL in the phrase, escape in the spelling, DEL, a C1 control",
         "ok\tOK\n"
         "a\0b\tAB\n"s
         "esc\tE\x1B[31m\n"
         "del\x7F\tDel\n"
         "c1\tC\xC2\x80\n",
         {},
         {1, 0},
         "Imported 1, skipped 0 duplicates; 4 lines refused (control characters).",
         {"ok"}},
        {"tabs, CR LF line ends and comments are no control characters",
         "x\tX\tmore\r\n# a comment with \x01 in it\r\ny\r\n",
         {},
         {2, 0},
         "Imported 2 terms, skipped 0 duplicates.",
         {"x", "y"}},
        {"one refused, one failed, one duplicate",
         "a\tA\nb\x02\tB\nc\tC\nA\tX\n",
         {"c"},
         {1, 1},
         "Imported 1, skipped 1 duplicate; 1 couldn't be saved (storage error); 1 line refused (control "
         "characters).",
         {"a", "c"}},
        {"a line with an empty phrase beside a control character",
         "a\tA\nb\tB\nc\tC\nd\x01\tD\n\tEmpty\n",
         {},
         {3, 0},
         "Imported 3, skipped 0 duplicates; 1 line refused (control characters).",
         {"a", "b", "c"}},
        {"indented tabs and spaces before the tab, blank lines and comments",
         "  \tone\n\u3000\ttwo\n\t\n   \n  # note\nx\tX\n",
         {},
         {1, 0},
         "Imported 1 term, skipped 0 duplicates.",
         {"x"}},
        {"nothing but empty phrases",
         "\tA\r\n\tB",
         {},
         {0, 0},
         "Imported 0 terms, skipped 0 duplicates.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.dictionary->failingPhrases = c.failing;
        const auto editor = rig.make();
        std::optional<DictionaryEditor::ImportCounts> counts;
        editor->importDictionary(c.text, [&](auto answer) { counts = answer; });
        rig.settle();
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(editor->statusMessage(), c.summary);
        std::vector<std::string> saved;
        for (const auto& e : rig.dictionary->saved) saved.push_back(e.phrase);
        EXPECT_EQ(saved, c.saved);
    }
}

// A term longer than the limit refuses the whole file: nothing is saved, the dictionary is not
// reloaded, and the line is named.
TEST(DictionaryEditorTest, ImportOfATermOverTheLengthLimitSavesNothing) {
    std::string accented;
    // Each "e" with its combining accent counts as one character toward the limit, so 300 bytes
    // are 100 characters: exactly at the limit, and accepted.
    for (int i = 0; i < 100; ++i) accented += "e\u0301";  // 100 characters, 300 bytes
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"100 characters in either field", accented + "\tshort\nshort\t" + accented + "\n", std::nullopt},
        {"101 in the phrase, last line", "a\tA\n# note\n\n" + accented + "x\tX\n",
         "Nothing imported: line 4 has a term over 100 characters."},
        {"101 in the spelling, CR LF counts once", "a\tA\r\nb\t" + accented + "!\r\n",
         "Nothing imported: line 2 has a term over 100 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.dictionary->entries = {entry("e1", "kept", "Kept")};
        const auto editor = rig.make();
        editor->reloadDictionary();
        rig.settle();
        rig.calls.clear();
        std::optional<DictionaryEditor::ImportCounts> counts;
        editor->importDictionary(c.text, [&](auto answer) { counts = answer; });
        rig.settle();
        if (!c.refusal) {
            EXPECT_EQ(counts, (DictionaryEditor::ImportCounts{2, 0}));
            continue;
        }
        EXPECT_EQ(editor->statusMessage(), c.refusal);
        EXPECT_EQ(counts, (DictionaryEditor::ImportCounts{0, 0}));
        EXPECT_TRUE(rig.dictionary->saved.empty());
        // The store was listed only by the earlier reload, so a refused file triggers no reload
        // and no change notice, and the list is kept.
        EXPECT_EQ(rig.dictionary->allCalls, 1);
        EXPECT_EQ(rig.count("dictionaryChange"), 0);
        EXPECT_EQ(editor->entries().size(), 1u);
    }
}

// The file is read by the editor off the main thread: strict UTF-8, a byte order mark dropped, a
// size limit, and never a wait on something that is not a regular file.
TEST(DictionaryEditorTest, ImportReadsTheFileWithinItsLimits) {
    testing::TempFolder folder;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    const std::string line = "phrase\tSpelling\n";  // 16 bytes
    // The filler leaves exactly room for one term line, so the file is exactly maxFileBytes.
    std::string atLimit(DictionaryImport::maxFileBytes - line.size(), '#');
    // Ending the filler with a newline makes it one long comment line, so the term line after it
    // is still read as a term.
    atLimit[atLimit.size() - 1] = '\n';
    // A FIFO with no writer would block a plain open for reading. The test expects a refusal, not
    // a hang.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string status;
        std::vector<std::string> saved;
    };
    const std::vector<Case> cases = {
        {"byte order mark",
         write("bom",
               "\xEF\xBB\xBF"
               "caf\xC3\xA9\tCaf\xC3\xA9\n"),
         "Imported 1 term, skipped 0 duplicates.",
         {"caf\u00E9"}},
        {"exactly at the limit",
         write("at", atLimit + line),
         "Imported 1 term, skipped 0 duplicates.",
         {"phrase"}},
        {"one byte over",
         write("over", atLimit + line + "x"),
         "Nothing imported: the file is over 1 MB.",
         {}},
        {"invalid byte", write("invalid", "ab\xFF\tAB\n"), "Couldn't read that file.", {}},
        {"overlong encoding", write("overlong", "a\xC0\xAF\tA\n"), "Couldn't read that file.", {}},
        {"surrogate", write("surrogate", "a\xED\xA0\x80\tA\n"), "Couldn't read that file.", {}},
        {"missing", folder / "missing", "Couldn't read that file.", {}},
        {"folder", folder.path(), "Couldn't read that file.", {}},
        {"FIFO with no writer", folder / "fifo", "Couldn't read that file.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        const auto editor = rig.make();
        rig.calls.clear();
        editor->importDictionaryFile(c.path);
        // The call only queues work, so right after it the status is still empty.
        EXPECT_EQ(editor->statusMessage(), std::nullopt) << "nothing is read on the main thread";
        rig.settle();
        EXPECT_EQ(editor->statusMessage(), c.status);
        std::vector<std::string> saved;
        for (const auto& e : rig.dictionary->saved) saved.push_back(e.phrase);
        EXPECT_EQ(saved, c.saved);
        // A file that fails to read sends no change notice; any import that saved something sends
        // one.
        EXPECT_EQ(rig.count("dictionaryChange"), c.saved.empty() ? 0 : 1);
    }
}

TEST(DictionaryEditorTest, ExportIsTheExchangeTextOfTheListInMemory) {
    EditorRig rig;
    rig.dictionary->entries = {entry("e1", "k8s", "Kubernetes"), entry("e2", "abc", "ABC")};
    const auto editor = rig.make();
    // Before any reload the in-memory list is empty, so the export is empty even though the store
    // holds entries.
    EXPECT_EQ(editor->exportText(), "");
    editor->reloadDictionary();
    rig.settle();
    // One tab-separated line per entry, each newline-terminated. "abc" comes before "k8s", though
    // the entries were given to the fake the other way round.
    EXPECT_EQ(editor->exportText(), "abc\tABC\nk8s\tKubernetes\n");
}

// The file is written by the runner, replaced whole, and the status line says how it went: the
// count of terms ("terms" for one as well), or the failure (with the reason in the log).
TEST(DictionaryEditorTest, ExportWritesTheFileOffTheMainThreadAndSaysHowItWent) {
    testing::TempFolder folder;
    const auto readAll = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        // An older, longer file with non-default permissions shows that the export replaces the
        // content whole, with no tail of the old text left, and that the mode survives.
        std::ofstream(folder / "kept.txt") << "an older export that is longer than the new one\n";
        ASSERT_EQ(::chmod((folder / "kept.txt").c_str(), 0640), 0);
    }
    struct Case {
        const char* name;
        std::vector<DictionaryEntry> entries;
        std::filesystem::path path;
        std::string status;
        bool written;
        std::string content;  // what the file holds afterwards
    };
    const std::vector<Case> cases = {
        {"one term",
         {entry("e1", "k8s", "Kubernetes")},
         folder / "one.txt",
         "Exported 1 terms.",
         true,
         "k8s\tKubernetes\n"},
        {"two terms over an older file, whose permissions stay",
         {entry("e1", "k8s", "Kubernetes"), entry("e2", "abc", "ABC")},
         folder / "kept.txt",
         "Exported 2 terms.",
         true,
         "abc\tABC\nk8s\tKubernetes\n"},
        {"a folder that does not exist",
         {entry("e1", "k8s", "Kubernetes")},
         folder / "missing" / "out.txt",
         "Couldn't write the export file.",
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log::Capture log;
        EditorRig rig;
        rig.dictionary->entries = c.entries;
        const auto editor = rig.make();
        editor->reloadDictionary();
        rig.settle();
        // Reading a path that does not exist gives an empty string, so "before" is empty for the
        // missing-folder case.
        const std::string before = readAll(c.path);
        std::optional<bool> written;
        editor->exportDictionaryFile(c.path, [&](bool ok) { written = ok; });
        // Only the main queue runs here, so the file is unchanged and no status is set until the
        // runner has written it.
        rig.main.runPending();
        EXPECT_EQ(readAll(c.path), before) << "nothing is written on the main thread";
        EXPECT_EQ(editor->statusMessage(), std::nullopt);
        rig.settle();
        EXPECT_EQ(editor->statusMessage(), c.status);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(readAll(c.path), c.content);
        if (!c.written) {
            // A failed write logs exactly one line, naming the path and the system's error text.
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_THAT(log.lines()[0].message, ::testing::HasSubstr(c.path.string()));
            EXPECT_THAT(log.lines()[0].message, ::testing::HasSubstr("No such file or directory"));
        }
    }
    struct stat kept {};
    ASSERT_EQ(::stat((folder / "kept.txt").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
    std::vector<std::string> files;
    for (const auto& file : std::filesystem::directory_iterator(folder.path()))
        files.push_back(file.path().filename().string());
    std::sort(files.begin(), files.end());
    // Only the two target files remain in the folder, so any temporary file the write used is gone
    // in both the success and failure cases.
    EXPECT_THAT(files, ElementsAre("kept.txt", "one.txt")) << "no temporary file is left behind";
}

// The editor over the store's own repository on a database file.
TEST(DictionaryEditorStoreTest, ChangesReachTheFileAndTheStoreRefusesWhatTheStaleListMissed) {
    testing::TempFolder folder;
    const auto store = LocalStore::open(folder / "store.db");
    // get() waits for the store's answer, so "foo" is on disk before the editor exists.
    store.dictionary().save(test::entry("old", "foo", "Foo")).get();

    test::DictionaryRig rig(false);
    // Ids count up from id-1 and the clock is fixed. Traced: the import sends Foo, bar and baz and
    // they get id-1, id-2 and id-3 in that order, so "id-2" below is bar.
    const auto editor = DictionaryEditor::create(
        repositoryDictionary(store.dictionary()), [&rig] { return "id-" + std::to_string(++rig.ids); },
        [] { return std::int64_t{1700000000}; }, {}, {}, rig.main, rig.runner);
    // The store answers from its own thread as each operation ends: a round lets the operations
    // already queued there finish before the main thread runs.
    const auto settle = [&] {
        // The loop runs rounds until one runs nothing. Waiting on the store between the runner and
        // the main queue lets answers from the store's thread arrive before the main queue is
        // drained.
        for (;;) {
            std::size_t ran = rig.runner.runAll();
            EXPECT_TRUE(store.waitForQueued(std::chrono::seconds(10)));
            ran += rig.main.runPending();
            if (ran == 0) return;
        }
    };

    // Not reloaded yet: the editor does not know "foo", the file's unique phrase index does.
    std::optional<DictionaryEditor::ImportCounts> counts;
    editor->importDictionary("Foo\tX\nbar\tBar\nbaz\tBaz\n", [&](auto answer) { counts = answer; });
    settle();
    // The editor's list is empty, so "Foo" passes its duplicate check, and only the database's
    // unique phrase index refuses it against the stored "foo".
    EXPECT_EQ(counts, (DictionaryEditor::ImportCounts{2, 0}));
    EXPECT_EQ(editor->statusMessage(),
              "Imported 2, skipped 0 duplicates; 1 couldn't be saved (storage error).");

    editor->addEntry("qux", "Qux");
    settle();
    editor->updateEntry("id-2", "bar", "BAR");
    settle();
    editor->deleteEntry("old");
    settle();
    // After an add, an update and a delete that all succeeded, the import's failure message is
    // gone.
    EXPECT_EQ(editor->statusMessage(), std::nullopt);
    std::vector<std::string> onDisk;
    for (const auto& e : store.dictionary().all().get()) onDisk.push_back(e.phrase + "=" + e.canonical);
    // "foo" was deleted through its id "old". Bar carries the updated spelling, and qux was added
    // last.
    EXPECT_THAT(onDisk, ElementsAre("bar=BAR", "baz=Baz", "qux=Qux"));
    EXPECT_EQ(editor->entries(), store.dictionary().all().get());
}

}  // namespace
}  // namespace tellwick
