/*
 * Detects a user's edit of freshly inserted text. observe reads the focused field's value and the
 * frontmost app's bundle id, waits through the polls, reads both again, and hands the two
 * snapshots to derive. derive locates the insertion in the first value and requires the characters
 * around it to be unchanged in the second. It takes what now sits between them as the correction,
 * and drops it when it matches the insertion or its length changed too much.
 */
#include "corrections/CorrectionObserver.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "text/Unicode.h"

namespace tellwick {

CorrectionObserver::CorrectionObserver(std::shared_ptr<AXValueReading> reader,
                                       std::shared_ptr<Sleeper> sleeper, Options options)
    : reader_(std::move(reader)), sleeper_(std::move(sleeper)), options_(options) {}

std::optional<CorrectionEvent> CorrectionObserver::observe(const std::string& inserted,
                                                           std::stop_token stop) const {
    if (inserted.empty()) return std::nullopt;
    const auto before = reader_->focusedValue();
    const auto beforeBundle = reader_->frontmostBundleID();

    const auto interval = options_.pollInterval;
    // The field is not read between waits. A false from sleepFor ends the call with nothing, and
    // with a zero interval the loop only checks the stop token.
    for (std::int64_t poll = 0; poll < options_.pollCount; ++poll) {
        if (stop.stop_requested()) return std::nullopt;
        if (interval > std::chrono::milliseconds::zero() && !sleeper_->sleepFor(interval, stop))
            return std::nullopt;
    }
    if (stop.stop_requested()) return std::nullopt;

    const auto after = reader_->focusedValue();
    const auto afterBundle = reader_->frontmostBundleID();
    // An id present in one read but not the other counts as a change; two missing ids do not.
    const bool targetChanged = beforeBundle.has_value() != afterBundle.has_value() ||
                               (beforeBundle && afterBundle && *beforeBundle != *afterBundle);
    return derive(inserted, before, after, targetChanged);
}

namespace {

// A text cut into characters, each with its normalised form for comparison. Offsets stay those
// of the text as read, so the corrected text keeps the user's own bytes.
struct Characters {
    // starts gets one byte offset per grapheme plus the end offset, so grapheme i runs from
    // starts[i] to starts[i + 1]. text views the caller's string, which must outlive this object.
    explicit Characters(std::string_view text) : text(text) {
        std::size_t offset = 0;
        for (auto& character : unicode::graphemes(text)) {
            starts.push_back(offset);
            offset += character.size();
            keys.push_back(unicode::nfc(character));
        }
        starts.push_back(offset);
    }
    std::size_t size() const { return keys.size(); }
    bool sameAt(std::size_t at, const Characters& other, std::size_t from, std::size_t count) const {
        return std::equal(keys.begin() + static_cast<std::ptrdiff_t>(at),
                          keys.begin() + static_cast<std::ptrdiff_t>(at + count),
                          other.keys.begin() + static_cast<std::ptrdiff_t>(from));
    }

    std::string_view text;
    std::vector<std::size_t> starts;
    std::vector<std::string> keys;
};

// Searches left to right and returns the first match; an empty needle matches at 0.
std::optional<std::size_t> firstOccurrence(const Characters& haystack, const Characters& needle) {
    if (needle.size() > haystack.size()) return std::nullopt;
    for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        if (haystack.sameAt(at, needle, 0, needle.size())) return at;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CorrectionEvent> CorrectionObserver::derive(std::string_view inserted,
                                                          const std::optional<std::string>& before,
                                                          const std::optional<std::string>& after,
                                                          bool targetChanged) {
    if (!before || !after || targetChanged) return std::nullopt;
    if (unicode::canonicallyEqual(*before, *after)) return std::nullopt;

    const Characters was(*before);
    const Characters now(*after);
    const Characters target(inserted);
    const auto at = firstOccurrence(was, target);
    if (!at) return std::nullopt;
    const std::size_t prefix = *at;
    const std::size_t suffix = was.size() - prefix - target.size();
    // The second value must be long enough to hold the unchanged prefix and suffix without the two
    // overlapping.
    if (now.size() < prefix + suffix) return std::nullopt;
    if (!now.sameAt(0, was, 0, prefix)) return std::nullopt;
    if (!now.sameAt(now.size() - suffix, was, prefix + target.size(), suffix)) return std::nullopt;

    // Example: before "Hi wrld!", inserted "wrld", after "Hi world!". Here prefix is 3, suffix is
    // 1 and now has 9 characters, so begin is starts[3] = 3, end is starts[8] = 8, and the
    // correction is "world".
    const std::size_t begin = now.starts[prefix];
    const std::size_t end = now.starts[now.size() - suffix];
    std::string corrected(now.text.substr(begin, end - begin));
    if (unicode::canonicallyEqual(corrected, inserted)) return std::nullopt;

    const auto n = static_cast<std::int64_t>(target.size());
    const auto k = static_cast<std::int64_t>(unicode::graphemeCount(corrected));
    const std::int64_t delta = k > n ? k - n : n - k;
    // The allowed change is max(40, n / 2) characters, using integer division. 10 inserted against
    // 55 corrected is a change of 45 > 40 and is dropped, while for 100 inserted the bound is 50.
    if (delta > std::max(maxLengthDelta, n / 2)) return std::nullopt;
    return CorrectionEvent{std::string(inserted), std::move(corrected)};
}

}  // namespace tellwick
