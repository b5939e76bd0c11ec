#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

// A stored preference keeps its type (Boolean, number, text, list), because the readers' rules
// depend on it: a Boolean key holding the text "false" reads differently from one holding false.
using DefaultsValue = nlohmann::json;

// The key-value store behind the preferences. Implementations read afresh on every call, so a
// value written by one holder of the store is seen by the next read of any other.
class DefaultsStore {
  public:
    virtual ~DefaultsStore() = default;

    // The stored value, or nothing when the key is missing.
    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, DefaultsValue value) = 0;

    // The store's lenient Boolean reading: a Boolean as is, a number other than 0, or the texts
    // "yes", "true" and "1" in any case give true; anything else, or nothing, gives false.
    bool boolValue(std::string_view key) const;
    // The text stored under the key; nothing for a missing key or a value of another type.
    std::optional<std::string> stringValue(std::string_view key) const;
    // The list stored under the key when every element is a text; nothing otherwise.
    std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const;
};

}  // namespace tellwick
