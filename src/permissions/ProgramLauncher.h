#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

// Starts a desktop program that lives on by itself. Arguments are passed as they are, never
// through a shell.
class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;
    // Whether the program can be found on $PATH (or, with a slash, is an executable file).
    virtual bool installed(std::string_view program) = 0;
    // True when the program was started.
    virtual bool launch(const std::vector<std::string>& argv) = 0;
};

}  // namespace tellwick
