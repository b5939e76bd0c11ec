#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// One term of the personal dictionary (table "dictionary_entries").
struct DictionaryEntry {
    // How the term entered the dictionary; stored as the case name.
    enum class Source {
        manual,     // typed or imported in the settings window
        suggested,  // an accepted dictionary suggestion
    };

    std::string id;
    std::string phrase;     // what the recognizer hears
    std::string canonical;  // how the user wants it written
    std::optional<std::string> phoneticHint;
    double weight = 1.0;
    Source source = Source::manual;
    std::int64_t createdAt = 0;  // seconds since 1970
    std::int64_t updatedAt = 0;

    bool operator==(const DictionaryEntry&) const = default;

    static std::string_view rawValue(Source source);
    // Exact match of "manual" or "suggested"; nothing otherwise.
    static std::optional<Source> sourceFromRawValue(std::string_view raw);
};

}  // namespace tellwick
