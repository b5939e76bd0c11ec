#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The dictionary import's reading and parsing, done off the main thread before anything is
// saved. An import that is refused as a whole saves nothing and leaves the dictionary as it was.
namespace tellwick::DictionaryImport {

// An exchange file larger than this is refused unread: a dictionary is a few thousand short lines,
// and every term goes out with each recognition start.
inline constexpr std::size_t maxFileBytes = 1'000'000;
// A phrase or spelling longer than this (in characters) refuses the whole file: such a line is
// not a dictionary term, and the file is most likely not a dictionary.
inline constexpr std::size_t maxTermCharacters = 100;

// Refuses the whole import; what() is the line the settings window shows.
class Refusal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file's text: at most maxFileBytes of strict UTF-8 (a leading byte order mark dropped), from
// a regular file only. Throws Refusal.
std::string readFile(const std::filesystem::path& path);
// Strict UTF-8 without a leading byte order mark. Throws Refusal("Couldn't read that file.").
std::string decode(std::string bytes);

struct Term {
    std::string phrase;
    std::string canonical;
    // The phrase ignoring case and normalisation.
    std::string key;
};

struct Plan {
    // The term lines, in file order, duplicates included.
    std::vector<Term> terms;
    // Term lines left out for holding a control character (NUL, escape, ...); a tab separates
    // and line ends split, so neither counts.
    int refused = 0;
    // Lines that are neither blank nor a comment but have no phrase (they begin with a tab).
    int noPhrase = 0;
};

// Parses the exchange text as DictionaryExporter::parse does, line by line. Throws Refusal when a
// term line's phrase or spelling is longer than maxTermCharacters.
Plan plan(std::string_view text);

}  // namespace tellwick::DictionaryImport
