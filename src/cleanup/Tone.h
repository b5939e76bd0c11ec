#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// How the cleaned text should sound, chosen from the application the user dictates into.
class Tone {
  public:
    enum Value { formal, neutral, casual };

    constexpr Tone(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    // Exactly "formal", "neutral" or "casual".
    static std::optional<Tone> fromRawValue(std::string_view raw);

    // The tone for the focused window's application identifier (its WM_CLASS class name); an
    // absent or unknown identifier gives neutral. Compared exactly, case-sensitive.
    static Tone forBundleID(const std::optional<std::string>& bundleID);
    static const std::map<std::string, Tone, std::less<>>& toneByBundleID();

  private:
    Value value_;
};

}  // namespace tellwick
