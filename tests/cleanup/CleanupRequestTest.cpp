/*
 * Tests the parts around one cleanup request. CleanupRequestBody builds and decodes the request
 * JSON from a transcript and a context, and picks the dominant language. Tone maps a bundle ID to
 * a tone, and CleanupOutcome applies the empty rule. CleanupEventAction maps events to UI actions,
 * the stream watchdog builds its timeout errors, and Transcript::join joins pieces.
 */
#include <gtest/gtest.h>

#include "cleanup/CleanupEventAction.h"
#include "cleanup/CleanupOutcome.h"
#include "cleanup/CleanupRequestBody.h"
#include "cleanup/CleanupStreamWatchdog.h"
#include "cleanup/Tone.h"
#include "cleanup/Transcript.h"

namespace tellwick {
namespace {

using Code = TWXError::Code;

// With no bundle ID and no languages, the tone falls back to neutral and the language to "en". The
// keys come out in alphabetical order.
TEST(CleanupRequestBodyTest, EmptyContextGivesNeutralEnglishAndSortedKeys) {
    const CleanupRequestBody body("hello world", CleanupRequestContext{std::nullopt, {}, {}, "simplified"});
    EXPECT_EQ(
        body.jsonText(),
        R"({"dictionary":[],"language":"en","scriptPreference":"simplified","tone":"neutral","transcript":"hello world"})");
}

// The context fields go in as bundle ID, recent languages, dictionary terms and script preference.
// "thunderbird-default" gives formal, and the languages give "zh". The transcript keeps its spaces
// and newline unchanged, and a term with a slash and quotes survives a round trip through jsonText
// and decode.
TEST(CleanupRequestBodyTest, CopiesTheContextAndKeepsTheTranscriptUntouched) {
    const CleanupRequestContext context{
        "thunderbird-default", {"zh", "en", "zh"}, {"Tellwick", "a/b \"q\""}, "traditional"};
    const CleanupRequestBody body("  raw\n", context);
    EXPECT_EQ(body.transcript, "  raw\n");
    EXPECT_EQ(body.tone, "formal");
    EXPECT_EQ(body.language, "zh");
    EXPECT_EQ(body.dictionary, context.dictionaryTerms);
    EXPECT_EQ(body.scriptPreference, "traditional");
    EXPECT_EQ(CleanupRequestBody::decode(body.jsonText()), body);
}

// Decoding fails without "dictionary", with a non-string dictionary entry, or on truncated JSON.
TEST(CleanupRequestBodyTest, DecodingRequiresAllFiveKeys) {
    EXPECT_FALSE(CleanupRequestBody::decode(
        R"({"language":"en","scriptPreference":"s","tone":"neutral","transcript":"t"})"));
    EXPECT_FALSE(CleanupRequestBody::decode(
        R"({"dictionary":[1],"language":"en","scriptPreference":"s","tone":"neutral","transcript":"t"})"));
    EXPECT_FALSE(CleanupRequestBody::decode("{"));
}

// Counting uses exact text, so "EN" and "en" are different languages, and an empty string can win.
// On a tie the first one seen wins: in fr, de, de, fr both have two, and "fr" came first. An empty
// list gives "en".
TEST(CleanupRequestBodyTest, DominantLanguageIsTheMostFrequentExactText) {
    struct Case {
        std::vector<std::string> languages;
        std::string expected;
    } cases[] = {
        {{}, "en"},
        {{"en"}, "en"},
        {{"zh", "en", "zh"}, "zh"},
        {{"EN", "en", "en"}, "en"},
        {{"", "", "de"}, ""},
        {{"de", "fr"}, "de"},  // a tie: the first one seen
        {{"fr", "de", "de", "fr"}, "fr"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanupRequestBody::dominantLanguage(c.languages), c.expected);
}

// Lookup is exact and case-sensitive: "Evolution" is formal but "evolution" is neutral. Unknown
// IDs, the empty string and no ID at all are neutral. The loop then checks that every table entry
// round-trips through rawValue. fromRawValue is case-sensitive as well.
TEST(ToneTest, TableAndFallbacks) {
    struct Case {
        std::optional<std::string> id;
        Tone expected;
    } cases[] = {
        {"thunderbird-default", Tone::formal},  {"Evolution", Tone::formal},
        {"Gnome-terminal", Tone::neutral},      {"Signal", Tone::casual},
        {"TelegramDesktop", Tone::casual},      {"firefox", Tone::neutral},
        {"Thunderbird-default", Tone::neutral}, {"evolution", Tone::neutral},
        {std::nullopt, Tone::neutral},          {"", Tone::neutral},
    };
    for (const auto& c : cases) EXPECT_EQ(Tone::forBundleID(c.id), c.expected) << c.id.value_or("(none)");
    for (const auto& [id, tone] : Tone::toneByBundleID())
        EXPECT_EQ(Tone::fromRawValue(tone.rawValue()), tone) << id;
    EXPECT_FALSE(Tone::fromRawValue("Formal"));
}

// Trimming removes Unicode whitespace such as the no-break space, the line separator and NEL, but
// not the zero-width space. After trimming, only an exact "<EMPTY>" or nothing counts as empty. A
// text that is not empty is injected as given, untrimmed.
TEST(CleanupOutcomeTest, EmptyRuleTrimsButInjectsTheUntrimmedText) {
    const CleanupOutcome empty(std::string{});
    struct Case {
        std::string fullText;
        bool empty;
    } cases[] = {
        {"", true},          {" \t\n\r\u00A0\u2028\u0085", true},
        {"<EMPTY>", true},   {"  <EMPTY>\n", true},
        {"<EMPTY>.", false}, {"<empty>", false},
        {" word\n", false},  {"\u200B", false},
    };
    for (const auto& c : cases) {
        const CleanupOutcome outcome(c.fullText);
        if (c.empty) {
            EXPECT_EQ(outcome, empty) << c.fullText;
        } else {
            EXPECT_EQ(outcome.value, (decltype(outcome.value){CleanupOutcome::Inject{c.fullText}}))
                << c.fullText;
        }
    }
}

// A done with an empty text or "<EMPTY>" hides rather than injects. Any other done injects its
// text unchanged, leading space and newline included.
TEST(CleanupEventActionTest, MapsEachEvent) {
    const TWXError failure(Code::quotaExceeded, "Used up.", "cleanup server: code=quota_exceeded");
    using A = CleanupEventAction;
    using V = decltype(CleanupEventAction::value);
    EXPECT_EQ(A(CleanupEvent{CleanupEvent::Token{"Hel"}}).value, V{A::AppendToken{"Hel"}});
    EXPECT_EQ(A(CleanupEvent{CleanupEvent::Done{" Hello\n"}}).value, V{A::Inject{" Hello\n"}});
    EXPECT_EQ(A(CleanupEvent{CleanupEvent::Done{"<EMPTY>"}}).value, V{A::HideEmpty{}});
    EXPECT_EQ(A(CleanupEvent{CleanupEvent::Done{""}}).value, V{A::HideEmpty{}});
    EXPECT_EQ(A(CleanupEvent{CleanupEvent::Error{failure}}).value, V{A::SurfaceError{failure}});
}

// The two numbers are the first-token deadline and the inter-token stall, in milliseconds.
// timeoutError(false) names the first and timeoutError(true) the second, with the same code in
// both.
TEST(CleanupStreamWatchdogTest, TimeoutErrorNamesTheConfiguredDeadline) {
    const CleanupStreamWatchdog watchdog{8000, 20000};
    EXPECT_EQ(watchdog.timeoutError(false),
              TWXError(Code::cleanupTimeout, "Cleanup took too long. Please try again.",
                       "client watchdog: no first token within 8000 ms"));
    EXPECT_EQ(watchdog.timeoutError(true).debugDetail, "client watchdog: inter-token stall after 20000 ms");
}

// Pieces are joined with no separator, and then only the two ends are trimmed. "a " and " b" keep
// both inner spaces, and an input of only whitespace gives the empty string.
TEST(TranscriptTest, JoinsWithoutSeparatorAndTrimsOnlyTheEnds) {
    EXPECT_EQ(Transcript::join({"Hello", " world", "\n"}), "Hello world");
    EXPECT_EQ(Transcript::join({"a ", " b"}), "a  b");
    EXPECT_EQ(Transcript::join({"  ", " "}), "");
    EXPECT_EQ(Transcript::join({}), "");
}

}  // namespace
}  // namespace tellwick
