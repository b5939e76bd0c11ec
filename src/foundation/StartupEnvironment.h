#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tellwick {

// Environment variables meant for this process's own start-up only: a library reads them once,
// while it sets itself up, and the programs the process starts later (the desktop's sound
// settings, a browser) must run with the user's environment, not with these. Set them here before
// the library starts and take them back once it has.
class StartupEnvironment {
  public:
    // Gives `name` this value unless the environment already holds a non-empty one, which the
    // user chose and which stays as it is.
    void set(const std::string& name, const std::string& value);

    // Puts every variable set() changed back as it was: unset again, or its old (empty) value.
    void takeBack();

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> changed_;
};

}  // namespace tellwick
