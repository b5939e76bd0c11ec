#pragma once

#include <memory>
#include <vector>

#include "foundation/Sleeper.h"
#include "injector/InjectionStrategy.h"
#include "injector/SystemAXValueReader.h"

namespace tellwick {

// The three techniques on this desktop, in the chain's registry order: XTest keystrokes, the
// CLIPBOARD paste, the AT-SPI write through `writer`.
std::vector<std::shared_ptr<InjectionStrategy>> defaultStrategies(std::shared_ptr<SystemAXValueReader> reader,
                                                                  std::shared_ptr<Sleeper> sleeper);

}  // namespace tellwick
