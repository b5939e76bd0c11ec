/*
 * Builds the request body from a transcript and the session's context, writes it as JSON and reads
 * it back. The constructor derives the tone from the focused application's identifier and the
 * language from the segments' languages. jsonText and decode cover the same five keys, and decode
 * rejects any object that lacks one or gives it the wrong type.
 */
#include "cleanup/CleanupRequestBody.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cleanup/Tone.h"

namespace tellwick {

CleanupRequestBody::CleanupRequestBody(std::string transcript, const CleanupRequestContext& context)
    : transcript(std::move(transcript)),
      tone(std::string(Tone::forBundleID(context.bundleID).rawValue())),
      language(dominantLanguage(context.segmentLanguages)),
      dictionary(context.dictionaryTerms),
      scriptPreference(context.scriptPreference) {}

std::string CleanupRequestBody::dominantLanguage(const std::vector<std::string>& languages) {
    if (languages.empty()) return "en";
    // A vector keeps first-appearance order, which the tie rule below depends on. The views point
    // into `languages`, which outlives this function's use of them.
    std::vector<std::pair<std::string_view, std::size_t>> counts;  // in order of first appearance
    for (const auto& language : languages) {
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& entry) { return entry.first == language; });
        if (found == counts.end()) {
            counts.emplace_back(language, 1);
        } else {
            ++found->second;
        }
    }
    // Strict greater-than keeps the earlier entry on a tie. For ["de","en","en","de"] both count
    // 2, and "de" wins because it appeared first.
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it->second > best->second) best = it;
    }
    return std::string(best->first);
}

std::string CleanupRequestBody::jsonText() const {
    // nlohmann's objects keep their keys sorted.
    nlohmann::json object = {{"transcript", transcript},
                             {"tone", tone},
                             {"language", language},
                             {"dictionary", dictionary},
                             {"scriptPreference", scriptPreference}};
    return object.dump();
}

std::optional<CleanupRequestBody> CleanupRequestBody::decode(std::string_view text) {
    const auto object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    // Starts from the default body, so dictionary is empty before the terms are appended.
    CleanupRequestBody body;
    // Each pair names a key and the member it fills; one missing or non-string field rejects the
    // whole object.
    for (auto [key, field] :
         {std::pair{"transcript", &body.transcript}, std::pair{"tone", &body.tone},
          std::pair{"language", &body.language}, std::pair{"scriptPreference", &body.scriptPreference}}) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string()) return std::nullopt;
        *field = found->get<std::string>();
    }
    const auto terms = object.find("dictionary");
    if (terms == object.end() || !terms->is_array()) return std::nullopt;
    // An empty array is accepted and gives an empty dictionary; a single non-string term rejects
    // the body.
    for (const auto& term : *terms) {
        if (!term.is_string()) return std::nullopt;
        body.dictionary.push_back(term.get<std::string>());
    }
    return body;
}

}  // namespace tellwick
