/*
 * Table tests for DictionarySuggester::suggest, which turns an original and a corrected text into
 * at most one term pair. Only a single word-level replacement that contains a letter and is short
 * enough qualifies. Edge punctuation, curly quotes and tabs are trimmed from the pair. A term that
 * would hold a line break, a tab or a line separator is refused. Length is counted in characters,
 * and a dictionary entry whose phrase matches the original term blocks the suggestion.
 */
#include <gtest/gtest.h>

#include "corrections/DictionarySuggester.h"

namespace tellwick {
namespace {

TEST(DictionarySuggesterTest, OneShortReplacementBecomesASuggestion) {
    struct Case {
        std::string original;
        std::string corrected;
        std::optional<SuggestedTerm> expected;
    };
    // A case expects nullopt where the edit touches two places, only inserts or only deletes, has
    // no letter, trims to the same word on both sides, or leaves a line break, tab or line
    // separator inside a term.
    const Case cases[] = {
        {"call Jon tomorrow", "call John tomorrow", SuggestedTerm{"Jon", "John"}},
        {"我要喝水", "我要喝茶", SuggestedTerm{"水", "茶"}},
        {"meet at Jon's", "meet at John's.", SuggestedTerm{"Jon's", "John's"}},
        {"‘Jon’ said", "‘John’ said", SuggestedTerm{"Jon", "John"}},
        {"see new yrok now", "see New York now", std::nullopt},     // delete after insert
        {"the red, car", "the red. car", std::nullopt},             // both sides trim to red
        {"Jon and Bob", "John and Rob", std::nullopt},              // two separate edits
        {"hello there", "hello there friend", std::nullopt},        // only added
        {"hello there friend", "hello there", std::nullopt},        // only removed
        {"it is 12 now", "it is 13 now", std::nullopt},             // no letter
        {"ask Jon\t", "ask John\t", SuggestedTerm{"Jon", "John"}},  // a tab edge is trimmed
        {"get the kube config", "get the cube, config", SuggestedTerm{"kube", "cube"}},
        // No term the exchange format would split into two.
        {"call x\ny now", "call xy now", std::nullopt},
        {"call xy now", "call x\r\ny now", std::nullopt},
        {"say Jon now", "say Jo\tn now", std::nullopt},
        {"call a\u2028b now", "call ab now", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original + " -> " + c.corrected);
        // The empty dictionary means no entry can block any of these cases.
        EXPECT_EQ(DictionarySuggester::suggest(c.original, c.corrected, {}), c.expected);
    }
}

TEST(DictionarySuggesterTest, LengthIsCountedInCharacters) {
    // An e followed by a combining acute accent: two code points and three bytes. Thirty of them
    // are accepted on either side and thirty-one are refused, so the limit counts each pair as one
    // character.
    const std::string e = "e\u0301";
    std::string side;
    for (int i = 0; i < 30; ++i) side += e;
    EXPECT_EQ(DictionarySuggester::suggest("say x", "say " + side, {}), (SuggestedTerm{"x", side}));
    EXPECT_EQ(DictionarySuggester::suggest("say x", "say " + side + e, {}), std::nullopt);
    EXPECT_EQ(DictionarySuggester::suggest("say " + side, "say y", {}), (SuggestedTerm{side, "y"}));
    EXPECT_EQ(DictionarySuggester::suggest("say " + side + e, "say y", {}), std::nullopt);
}

TEST(DictionarySuggesterTest, AnExistingPhraseBlocksButAnExistingSpellingDoesNot) {
    // The phrase is stored as JON yet blocks Jon, so the phrase match ignores case; an entry whose
    // canonical matches does not block.
    const std::vector<DictionaryEntry> phraseJon{{.id = "1", .phrase = "JON", .canonical = "Jonathan"}};
    const std::vector<DictionaryEntry> canonicalJon{{.id = "2", .phrase = "jonny", .canonical = "Jon"}};
    EXPECT_EQ(DictionarySuggester::suggest("call Jon", "call John", phraseJon), std::nullopt);
    EXPECT_EQ(DictionarySuggester::suggest("call Jon", "call John", canonicalJon),
              (SuggestedTerm{"Jon", "John"}));
    // An upper-case precomposed É blocks a lower-case e plus combining accent, so the phrase match
    // treats the two forms as equal.
    const std::vector<DictionaryEntry> emile{{.id = "3", .phrase = "\u00C9MILE", .canonical = "x"}};
    EXPECT_EQ(DictionarySuggester::suggest("hi e\u0301mile", "hi Emil", emile), std::nullopt);
}

}  // namespace
}  // namespace tellwick
