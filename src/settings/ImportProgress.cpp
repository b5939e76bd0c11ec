/*
 * Keeps one import's counts under a mutex so the runner, the store's thread and the main thread
 * can report while any thread reads. Until decided is called, termLines_ is empty and hasEnded
 * depends only on ended.
 */
#include "settings/ImportProgress.h"

#include <algorithm>

namespace tellwick {

void ImportProgress::decided(std::size_t termLines, int skipped, std::size_t unsettled) {
    std::lock_guard lock(mutex_);
    termLines_ = termLines;
    skipped_ = skipped;
    unsettled_ = unsettled;
}

void ImportProgress::saving(std::size_t entries) {
    std::lock_guard lock(mutex_);
    inFlight_ = entries;
}

void ImportProgress::saved(std::size_t saved) {
    std::lock_guard lock(mutex_);
    kept_ += saved;
    // Saved or failed, the batch's lines are decided.
    unsettled_ -= std::min(unsettled_, inFlight_);
    inFlight_ = 0;
}

void ImportProgress::ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

bool ImportProgress::hasEnded() const {
    std::lock_guard lock(mutex_);
    return ended_ || (termLines_ && unsettled_ == 0);
}

std::string ImportProgress::cutShortDescription() const {
    std::lock_guard lock(mutex_);
    if (!termLines_) return "the dictionary import, while its file was still being read: no terms kept";
    const auto skipped = static_cast<std::size_t>(skipped_);
    // With 10 term lines, 4 kept and 3 skipped, 3 are lost; min keeps it at zero when kept and
    // skipped exceed the lines.
    const std::size_t lost = *termLines_ - std::min(*termLines_, kept_ + skipped);
    std::string text = "the dictionary import: " + std::to_string(kept_) + " of its " +
                       std::to_string(*termLines_) + " terms kept, " + std::to_string(lost) + " not imported";
    if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped as duplicates";
    // Its transaction is rolled back when the process ends before the commit.
    if (inFlight_ > 0) text += " (a save of " + std::to_string(inFlight_) + " was still under way)";
    return text;
}

}  // namespace tellwick
