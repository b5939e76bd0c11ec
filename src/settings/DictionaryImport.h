#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Outcome.h"
#include "store/DictionaryEntry.h"

// The dictionary import's reading, parsing and deciding, all done off the main thread. An import
// that is refused as a whole saves nothing and leaves the dictionary as it was.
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
};

// Parses the exchange text as DictionaryExporter::parse does, line by line. Throws Refusal when a
// term line's phrase or spelling is longer than maxTermCharacters.
Plan plan(std::string_view text);

// What became of an import's term lines; every one is in one of the counts.
struct Tally {
    int imported = 0;
    int skipped = 0;
    int failed = 0;
    int refused = 0;
};

// Decides a planned import's lines in rounds. Each round is one batch with a save for every phrase
// key not yet decided, in file order, so a whole file costs one write instead of one per line. A
// later line with the same key waits for the next round: it is skipped when an earlier line saved
// the key and tried when that save failed, as if the lines had been saved one by one. Not thread
// safe: one round after the other.
class Rounds {
  public:
    // Makes the entry that saves a term line's phrase and spelling.
    using MakeEntry = std::function<DictionaryEntry(std::string phrase, std::string canonical)>;

    // `present` is the dictionary as the import began: lines with its phrases are skipped.
    Rounds(Plan plan, const std::vector<DictionaryEntry>& present);

    // The next batch, in file order; empty once every line is decided.
    std::vector<DictionaryEntry> nextBatch(const MakeEntry& make);
    // The store's answer to the last batch: at each entry's index its save's error, or nothing when
    // it was saved. A batch that failed as a whole saved none of its entries. Each failed save is
    // logged.
    void record(Outcome<std::vector<std::exception_ptr>> answer);

    const Tally& tally() const { return tally_; }
    // Lines that wait behind a key of the last batch, to be decided after its answer.
    std::size_t waiting() const { return undecided_.size(); }
    // The file's term lines, duplicates included.
    std::size_t termLines() const { return plan_.terms.size(); }

  private:
    Plan plan_;
    std::set<std::string> known_;
    std::vector<std::size_t> undecided_;
    std::vector<std::size_t> tried_;
    Tally tally_;
};

}  // namespace tellwick::DictionaryImport
