#pragma once

#include "permissions/ProgramLauncher.h"

namespace tellwick {

// Starts programs found on $PATH as grandchildren that belong to nobody here: the child exits at
// once and is reaped, so a program left open never lingers as a zombie of ours. Standard input
// reads from /dev/null.
class SpawnProgramLauncher final : public ProgramLauncher {
  public:
    bool installed(std::string_view program) override;
    bool launch(const std::vector<std::string>& argv) override;
};

}  // namespace tellwick
