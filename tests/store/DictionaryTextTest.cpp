/*
 * Exercises the dictionary text helpers: DictionaryTerms::biasTerms turns entries into a ranked
 * list of canonical forms, DictionarySnapper replaces whole-word phrase matches in dictated text
 * with their canonical forms, and DictionaryExporter writes entries as tab-separated text and
 * parses such text back. The snapper is checked against a table of edge cases and, on random
 * texts, against snapWithOneAlternation, which states the same rule as a single ICU regular
 * expression. The exporter tests fix the text format from both sides and show which entries
 * survive a round trip.
 */
#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <random>

#include "store/DictionaryExporter.h"
#include "store/DictionarySnapper.h"
#include "store/DictionaryTerms.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// The id is the phrase, so ids stay distinct whenever phrases do; weight defaults to 1.0 so only
// ranking tests need to set it.
DictionaryEntry entry(std::string phrase, std::string canonical, double weight = 1.0) {
    return {.id = phrase, .phrase = std::move(phrase), .canonical = std::move(canonical), .weight = weight};
}

TEST(DictionaryTermsTest, BiasTermsAreCanonicalFormsHeaviestFirstWithoutBlanksOrRepeats) {
    using Terms = std::vector<std::string>;
    std::vector<DictionaryEntry> entries{entry("beta", "Beta"), entry("zeta", "Zeta", 2),
                                         entry("alpha", "Alpha ")};
    // Zeta has weight 2 and leads; "Alpha " loses its trailing space, and the two weight-1 terms
    // come out as Alpha then Beta rather than in insertion order.
    EXPECT_EQ(DictionaryTerms::biasTerms(entries), (Terms{"Zeta", "Alpha", "Beta"}));
    entries.push_back(entry("gamma", "Beta"));
    entries.push_back(entry("delta", "   "));
    entries.push_back(entry("eta", "caf\u00E9"));
    entries.push_back(entry("eta2", "cafe\u0301"));  // the same text, normalised differently
    // gamma repeats the canonical "Beta", delta's canonical is only spaces, and eta2 is eta's word
    // in another normalisation form, so none adds a term and the first spelling is the one kept.
    EXPECT_EQ(DictionaryTerms::biasTerms(entries), (Terms{"Zeta", "Alpha", "Beta", "caf\u00E9"}));
    EXPECT_TRUE(DictionaryTerms::biasTerms({}).empty());
}

TEST(DictionarySnapperTest, PhrasesAreReplacedAsWholeWordsInAnyCase) {
    const std::vector<DictionaryEntry> kube{entry("kube", "Kubernetes")};
    const std::vector<DictionaryEntry> york{entry("york", "York"), entry("new york", "New York")};
    const std::vector<DictionaryEntry> yorkReversed{york[1], york[0]};
    struct Case {
        const char* name;
        std::vector<DictionaryEntry> entries;
        std::string text;
        std::string expected;
    };
    // A phrase matches only where no ASCII letter or digit touches it, while underscore and
    // non-ASCII neighbours count as word edges; a combining accent after its last letter stops the
    // match; the longest phrase wins in either entry order; an entry whose phrase equals its
    // canonical is ignored; of two phrases with the same case-insensitive key the earlier
    // canonical is used; metacharacters are literal; entries are trimmed; and replacements are
    // never rescanned, so "k s" becomes "k8s k S".
    const Case cases[] = {
        {"empty text", kube, "", ""},
        {"plain", kube, "I deploy to kube daily", "I deploy to Kubernetes daily"},
        {"any case", kube, "KUBE and Kube", "Kubernetes and Kubernetes"},
        {"touching ASCII letter or digit", kube, "kubectl 2kube", "kubectl 2kube"},
        {"underscore and non-ASCII neighbours", kube, "kube_prod kube\u00E9",
         "Kubernetes_prod Kubernetes\u00E9"},
        {"combining accent on the last letter", kube, "a kube\u0301 b", "a kube\u0301 b"},
        {"longest phrase wins", york, "new york and york", "New York and York"},
        {"in either order", yorkReversed, "new york and york", "New York and York"},
        {"case-only difference takes part", {entry("nyc", "NYC")}, "nyc", "NYC"},
        {"phrase equal to canonical is skipped", {entry("NYC", "NYC")}, "nyc", "nyc"},
        {"first of two keys wins",
         {entry("\u00C9mile", "Emile A"), entry("\u00E9mile", "Emile B")},
         "\u00E9mile and \u00C9MILE",
         "Emile A and Emile A"},
        {"CJK inside a run is not a word",
         {entry("\u6C34", "\u8336")},
         "\u6211\u8981\u559D\u6C34",
         "\u6211\u8981\u559D\u6C34"},
        {"CJK between punctuation",
         {entry("\u6C34", "\u8336")},
         "\u6C34\u3002 \u6C34",
         "\u8336\u3002 \u8336"},
        {"metacharacters are literal",
         {entry("a.b", "A.B"), entry("a+b", "A+B")},
         "axb a.b aab a+b",
         "axb A.B aab A+B"},
        {"backslash and brackets", {entry("C:\\d[1]", "D")}, "at C:\\d[1] now", "at D now"},
        {"trimmed entries", {entry("  kube\t", " Kubernetes \n")}, "kube", "Kubernetes"},
        {"no rescan of replacements", {entry("k", "k8s k"), entry("s", "S")}, "k s", "k8s k S"},
        // Final and medial sigma are one letter to a comparison, whichever side is capitalised.
        {"final sigma in the phrase",
         {entry("\u03BF\u03B4\u03BF\u03C2", "Odos")},
         "\u039F\u0394\u039F\u03A3",
         "Odos"},
        {"final sigma in the text",
         {entry("\u039F\u0394\u039F\u03A3", "Odos")},
         "\u03BF\u03B4\u03BF\u03C2",
         "Odos"},
        {"sharp s", {entry("stra\u00DFe", "Strasse Nord")}, "STRASSE", "Strasse Nord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictionarySnapper::snap(c.text, c.entries), c.expected);
    }
}

TEST(DictionarySnapperTest, AKeptSnapperGivesTheSameResultsAsTheOneOffForm) {
    const std::vector<DictionaryEntry> entries{entry("kube", "Kubernetes"), entry("gke", "GKE")};
    // A snapper built once must give the same text as the one-off call for every input, the empty
    // one included.
    const DictionarySnapper snapper(entries);
    for (const std::string text : {"kube on gke", "nothing here", ""}) {
        EXPECT_EQ(snapper.snap(text), DictionarySnapper::snap(text, entries));
    }
    // With no entries the text comes back unchanged.
    EXPECT_EQ(DictionarySnapper({}).snap("kube"), "kube");
}

// The plain form of the rule: one alternation of every phrase, longest first, scanned once.
// Texts without combining marks, so every match lies on character boundaries.
std::string snapWithOneAlternation(const std::string& text, const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> phrases;
    std::vector<std::pair<std::string, std::string>> lookup;
    // Keeps entries in order, skipping one whose phrase equals its canonical or whose key is
    // already present, so the first entry with a key decides the replacement.
    for (const auto& e : entries) {
        const auto key = unicode::caseInsensitiveKey(e.phrase);
        if (e.phrase == e.canonical ||
            std::any_of(lookup.begin(), lookup.end(), [&](const auto& kv) { return kv.first == key; })) {
            continue;
        }
        lookup.emplace_back(key, e.canonical);
        phrases.push_back(e.phrase);
    }
    // Longest first by grapheme count, so "new york" is tried before "york" at the same position;
    // stable_sort keeps entry order among equal lengths.
    std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) {
        return unicode::graphemeCount(a) > unicode::graphemeCount(b);
    });
    std::string pattern;
    for (const auto& phrase : phrases) {
        // All-ASCII phrases get lookarounds that reject only ASCII letters and digits beside them,
        // letting underscore and non-ASCII neighbours count as edges; other phrases use ICU's \b.
        const bool ascii = std::all_of(phrase.begin(), phrase.end(), [](char c) { return c >= 0; });
        std::string escaped;
        for (const char c : phrase) {
            // Only ASCII punctuation is escaped, which makes ".", "+", backslash and brackets
            // literal; bytes of multi-byte UTF-8 characters are negative as char and pass through
            // unchanged.
            if (c >= 0 && std::ispunct(static_cast<unsigned char>(c))) escaped += '\\';
            escaped += c;
        }
        pattern += (pattern.empty() ? "" : "|") +
                   (ascii ? "(?<![A-Za-z0-9])" + escaped + "(?![A-Za-z0-9])" : "\\b" + escaped + "\\b");
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = icu::UnicodeString::fromUTF8(text);
    // find() resumes after each match, so matches never overlap and no replacement is scanned
    // again.
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), result, UREGEX_CASE_INSENSITIVE, status);
    std::vector<std::pair<int32_t, int32_t>> matches;
    while (matcher.find(status)) matches.emplace_back(matcher.start(status), matcher.end(status));
    // Replacing from the last match backwards keeps the UTF-16 offsets of earlier matches valid,
    // since a replacement of different length shifts only the text after it.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        std::string matched;
        icu::UnicodeString(result, it->first, it->second - it->first).toUTF8String(matched);
        // The matched text is looked up by its key, so "KUBE" finds the canonical stored for
        // "kube".
        const auto key = unicode::caseInsensitiveKey(matched);
        for (const auto& [k, canonical] : lookup) {
            if (k == key)
                result.replace(it->first, it->second - it->first, icu::UnicodeString::fromUTF8(canonical));
        }
    }
    std::string out;
    return result.toUTF8String(out);
}

// Seeding mt19937 with 11 makes every run draw the same 400 cases; the failing text is streamed
// with the assertion and ASSERT stops at the first mismatch.
TEST(DictionarySnapperTest, SplittingThePatternByFirstCharacterChangesNoResult) {
    // Phrases, case variants, separators, digits, punctuation, CJK and non-ASCII letters with
    // unusual case mappings, so random joins put phrases beside awkward neighbours.
    const std::vector<std::string> pieces{
        "kube",   "KUBE",   "Kub",        "new",         "York",    "york",   " ",      "_",
        "2",      ".",      "-",          "stra\u00DFe", "STRASSE", "ss",     "\u00DF", "\u1E9E",
        "\u017F", "\u212A", "\u00C9mile", "\u00E9MILE",  "\u6C34",  "\u6211", "\u0130", "i",
        "\uFB00", "ff",     "\U0001F600", "a.b",         "axb"};
    const std::vector<DictionaryEntry> pool{entry("kube", "Kubernetes"),
                                            entry("new york", "New York"),
                                            entry("york", "York"),
                                            entry("strasse", "Str."),
                                            entry("ss", "SS!"),
                                            entry("\u00DF", "sz"),
                                            entry("\u00E9mile", "Emile"),
                                            entry("\u6C34", "\u8336"),
                                            entry("k", "K."),
                                            entry("ff", "FF"),
                                            entry("\u0130", "I-dot"),
                                            entry("a.b", "A.B"),
                                            entry("kub", "Kub!"),
                                            entry("\u017Fs", "long s")};
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        std::vector<DictionaryEntry> entries;
        for (const auto& e : pool) {
            // Each pool entry is kept with even odds and the kept ones shuffled, varying both
            // which phrases compete and their order.
            if (random() % 2) entries.push_back(e);
        }
        std::shuffle(entries.begin(), entries.end(), random);
        std::string text;
        for (int i = 0; i < 12; ++i) text += pieces[random() % pieces.size()];
        ASSERT_EQ(DictionarySnapper::snap(text, entries), snapWithOneAlternation(text, entries)) << text;
    }
}

// Each entry becomes phrase, tab, canonical, newline, untrimmed; no entries give an empty string.
TEST(DictionaryExporterTest, ExportWritesOneTabSeparatedLineEach) {
    EXPECT_EQ(DictionaryExporter::exportText({}), "");
    EXPECT_EQ(DictionaryExporter::exportText({entry("kube", "Kubernetes")}), "kube\tKubernetes\n");
    EXPECT_EQ(DictionaryExporter::exportText({entry(" a ", "B"), entry("c", "D")}), " a \tB\nc\tD\n");
}

TEST(DictionaryExporterTest, ParseReadsTermsAndSkipsCommentsAndBlanks) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string text;
        Pairs expected;
    };
    // Each line splits at its first tab and both fields are trimmed; a missing or blank canonical
    // falls back to the phrase, an empty phrase drops the line, "#" after leading blanks marks a
    // comment while "#" later is kept, CRLF, CR, U+2028, U+0085 and LF all end lines, and repeats
    // are kept in order.
    const Case cases[] = {
        {"phrase only", "kube", {{"kube", "kube"}}},
        {"empty canonical", "kube\t  ", {{"kube", "kube"}}},
        {"leading tab dropped", "\tKubernetes", {}},
        {"later tabs belong to the canonical", "foo\tbar\tbaz", {{"foo", "bar\tbaz"}}},
        {"spaces around fields", "  kube \t Kubernetes  ", {{"kube", "Kubernetes"}}},
        {"comments and blanks", "# mine\n\n   # indented\n \t \n", {}},
        {"hash inside a line", "c#\tC#", {{"c#", "C#"}}},
        {"every line end",
         "a\tA\r\nb\tB\rc\tC\u2028d\tD\u0085e\tE\n",
         {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}}},
        {"duplicates kept in order", "x\t1\nX\t2\nx\t1", {{"x", "1"}, {"X", "2"}, {"x", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictionaryExporter::parse(c.text), c.expected);
    }
}

TEST(DictionaryExporterTest, ExportThenParseKeepsTermsExceptAPhraseThatLooksLikeAComment) {
    const std::vector<DictionaryEntry> entries{entry(" kube ", "Kubernetes"), entry("\u6C34", "\u8336"),
                                               entry("#hash", "Hash")};
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The round trip trims " kube " to "kube" and loses "#hash", whose exported line starts with
    // "#" and parses as a comment.
    EXPECT_EQ(DictionaryExporter::parse(DictionaryExporter::exportText(entries)),
              (Pairs{{"kube", "Kubernetes"}, {"\u6C34", "\u8336"}}));
}

}  // namespace
}  // namespace tellwick
