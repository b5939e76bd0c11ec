#pragma once

namespace tellwick {

// What the shell must do after a hotkey event.
enum class ActivationCommand {
    start,
    stop,
    none,
};

}  // namespace tellwick
