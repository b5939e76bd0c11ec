#include <gtest/gtest.h>
#include <sqlite3.h>

#include "AppHarness.h"
#include "foundation/AppPreferences.h"
#include "foundation/Log.h"

namespace tellwick::testing {
namespace {

class CorrectionsTest : public AppHarness {
  protected:
    // A dictation whose inserted text the user then edits from "Hello wrold" to "Hello world".
    // While background work is held, it returns once the insertion is queued.
    void dictateAndEdit() {
        const auto inserted = factory->injector->texts.size();
        dictate({"Hello wrold"});
        // A held frontmost application read holds the cleanup request for its bounded wait.
        if (holdBackground) advance(Dictation::frontmostWait);
        const auto queued = background.pendingCount();
        cleanupSends({cleaned("Hello wrold")});
        ASSERT_TRUE(settleUntil([&] {
            return holdBackground ? background.pendingCount() > queued
                                  : factory->injector->texts.size() > inserted;
        }));
    }
    // Runs SQL on the store's file through a connection of its own.
    void breakStore(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((factory->folder / "store.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

// The edit becomes a stored correction only with retention on, but a suggestion either way; with
// retention off no dictated word reaches the log.
TEST_F(CorrectionsTest, AnEditIsOfferedAsASuggestionWhateverTheRetention) {
    struct Case {
        bool retain;
        std::string finalLine;
        std::string offerLine;
        std::size_t storedCorrections;
    };
    const Case cases[] = {
        {true, "ASR final: Hello wrold", "dictionary suggestion: offer wrold → world", 1},
        {false, "ASR final: (11 chars)", "dictionary suggestion: offer (5 chars) → (5 chars)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retain);
        rebuild();
        AppPreferences::setTranscriptRetention(c.retain, defaults);
        launchSignedIn();
        Log::Capture capture;
        dictateAndEdit();
        ASSERT_TRUE(settleUntil([&] { return !suggestions.shown.empty(); }));
        EXPECT_EQ(suggestions.shown.back(), (std::pair<std::string, std::string>{"wrold", "world"}));
        EXPECT_TRUE(capture.hasLine("asr", c.finalLine));
        EXPECT_TRUE(capture.hasLine("store", c.offerLine));
        if (!c.retain) {
            EXPECT_FALSE(capture.contains("wrold"));
        }
        // The log row was queued before the observation, so the correction can refer to it.
        const auto row = rows().at(0);
        EXPECT_EQ(core->store()->corrections().corrections(row.id).get().size(), c.storedCorrections);
    }
}

TEST_F(CorrectionsTest, ASuggestionReadyDuringANewDictationIsDropped) {
    launchSignedIn();
    holdBackground = true;
    dictateAndEdit();
    background.runAll();  // the insertion; its observation is now queued
    settle();
    ASSERT_GT(background.pendingCount(), 0u);
    // The key-down is queued on the main thread before the observation's offer arrives there.
    factory->hotkey->handler(HotkeyEvent::hotkeyDown(20.0));
    background.runAll();
    Log::Capture capture;
    settle();
    EXPECT_TRUE(core->sessionActive());
    EXPECT_TRUE(capture.hasLine("store", "dictionary suggestion: dropped (superseded by a new dictation)"));
    EXPECT_TRUE(suggestions.shown.empty());
}

TEST_F(CorrectionsTest, ANewInsertionCancelsTheEarlierObservation) {
    AppPreferences::setTranscriptRetention(true, defaults);
    launchSignedIn();
    holdBackground = true;
    dictateAndEdit();
    background.runAll();  // the first insertion; its observation is now queued
    settle();
    dictateAndEdit();  // the second dictation, inside the first one's observation window
    holdBackground = false;
    ASSERT_TRUE(settleUntil([&] { return !suggestions.shown.empty(); }));
    EXPECT_EQ(factory->waits->waits, 5);  // one observation's five waits
    EXPECT_EQ(suggestions.shown.size(), 1u);
    const auto logRows = rows();
    ASSERT_EQ(logRows.size(), 2u);
    std::size_t recorded = 0;
    for (const auto& row : logRows) recorded += core->store()->corrections().corrections(row.id).get().size();
    EXPECT_EQ(recorded, 1u);
}

TEST_F(CorrectionsTest, AnAcceptedSuggestionJoinsTheDictionaryAndTheNextStart) {
    AppPreferences::setTranscriptRetention(true, defaults);
    launchSignedIn();
    dictateAndEdit();
    ASSERT_TRUE(settleUntil([&] { return static_cast<bool>(suggestions.onAdd); }));
    Log::Capture capture;
    now += 30;
    suggestions.onAdd();
    settle();
    const auto entries = core->store()->dictionary().all().get();
    ASSERT_EQ(entries.size(), 1u);
    DictionaryEntry expected;
    expected.id = entries[0].id;
    expected.phrase = "wrold";
    expected.canonical = "world";
    expected.phoneticHint = std::nullopt;
    expected.weight = 1.0;
    expected.source = DictionaryEntry::Source::suggested;
    expected.createdAt = static_cast<std::int64_t>(now);
    expected.updatedAt = expected.createdAt;
    EXPECT_EQ(entries[0], expected);
    EXPECT_FALSE(entries[0].id.empty());
    EXPECT_TRUE(capture.hasLine("store", "dictionary suggestion: added world"));
    EXPECT_TRUE(capture.hasLine("store", "dictionary loaded: 1 bias terms"));
    press(40.0);
    EXPECT_EQ(factory->asr->lastDictionary, std::vector<std::string>{"world"});
}

TEST_F(CorrectionsTest, AFailedDictionaryLoadKeepsTheEarlierTerms) {
    launchSignedIn();
    core->corrections().addSuggestedTerm("tell wick", "Tellwick");
    settle();
    ASSERT_EQ(core->dictionaryTerms(), std::vector<std::string>{"Tellwick"});
    breakStore("DROP TABLE dictionary_entries");
    Log::Capture capture;
    core->settingsCallbacks().onDictionaryChange();
    settle();
    EXPECT_TRUE(capture.contains("dictionary load failed: "));
    EXPECT_EQ(core->dictionaryTerms(), std::vector<std::string>{"Tellwick"});
    EXPECT_EQ(core->dictionarySnapEntries().size(), 1u);
}

}  // namespace
}  // namespace tellwick::testing
