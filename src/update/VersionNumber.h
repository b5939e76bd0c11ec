#pragma once

#include <compare>
#include <optional>
#include <string_view>
#include <vector>

namespace tellwick {

// A dotted release number such as "1.5.0": one to four parts of at most nine digits each.
// Missing trailing parts count as zero ("1.5" == "1.5.0").
class VersionNumber {
  public:
    static std::optional<VersionNumber> parse(std::string_view text);
    std::strong_ordering operator<=>(const VersionNumber& other) const;
    bool operator==(const VersionNumber& other) const { return (*this <=> other) == 0; }

  private:
    std::vector<unsigned long> parts_;
};

}  // namespace tellwick
