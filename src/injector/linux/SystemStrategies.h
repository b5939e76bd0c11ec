#pragma once

#include <memory>
#include <vector>

#include "foundation/Sleeper.h"
#include "injector/InjectionStrategy.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemPasteSelection.h"

namespace tellwick {

// The three techniques on this desktop, in the chain's registry order: XTest keystrokes, the
// CLIPBOARD paste, the AT-SPI write through `writer`. The paste goes through `clipboard`, made
// here when none is given (its owner stops it on the way out, to hand the clipboard on).
std::vector<std::shared_ptr<InjectionStrategy>> defaultStrategies(
    std::shared_ptr<SystemAXValueReader> reader, std::shared_ptr<Sleeper> sleeper,
    std::shared_ptr<SystemPasteSelection> clipboard = nullptr);

}  // namespace tellwick
