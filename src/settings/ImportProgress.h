#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace tellwick {

// How far one dictionary import has got, for whoever has to say what ending the process now would
// cut short. The import reports from the runner (its rounds), the store's thread (each save's
// answer, as the store delivers it, so an answer the main thread never sees still counts) and the
// main thread; any thread may read it.
class ImportProgress {
  public:
    // The file has been read and parsed: it holds `termLines` term lines, of which `skipped` are
    // decided without a save so far (their phrase is already in the dictionary) and `unsettled`
    // are neither saved nor skipped yet (the round's batch and the lines waiting behind it).
    void decided(std::size_t termLines, int skipped, std::size_t unsettled);
    // A save of `entries` terms has been handed to the store.
    void saving(std::size_t entries);
    // The store has answered that save: `saved` of its terms were kept.
    void saved(std::size_t saved);
    // The import's last step reached the main thread (only the reload and its summary remain), or
    // it was refused.
    void ended();

    // Nothing is left that an end of the process could lose: the import is over, or every line
    // is decided and only its summary has still to reach the main thread.
    bool hasEnded() const;
    // What a process ending now keeps of it and what it loses, as one log line.
    std::string cutShortDescription() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::size_t> termLines_;  // nothing while the file is still being read
    int skipped_ = 0;
    std::size_t kept_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t unsettled_ = 0;
    bool ended_ = false;
};

}  // namespace tellwick
