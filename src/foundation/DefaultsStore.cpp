/*
 * Typed readings layered on the raw value() of the store.
 */
#include "foundation/DefaultsStore.h"

#include <algorithm>
#include <cctype>

namespace tellwick {

bool DefaultsStore::boolValue(std::string_view key) const {
    const auto stored = value(key);
    if (!stored) return false;
    if (stored->is_boolean()) return stored->get<bool>();
    // Any non-zero number, for example 0.5, gives true.
    if (stored->is_number()) return stored->get<double>() != 0;
    if (stored->is_string()) {
        auto text = stored->get<std::string>();
        // Each byte is cast to unsigned char so that tolower never sees a negative value; "TRUE"
        // becomes "true".
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text == "yes" || text == "true" || text == "1";
    }
    return false;
}

std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) return std::nullopt;
    return stored->get<std::string>();
}

std::optional<std::vector<std::string>> DefaultsStore::stringArrayValue(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(stored->size());
    for (const auto& element : *stored) {
        // A single non-text element rejects the whole list: ["en", 3] gives nothing.
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace tellwick
