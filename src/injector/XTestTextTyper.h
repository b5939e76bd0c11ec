#pragma once

#include "foundation/Sleeper.h"
#include "injector/TextTyping.h"
#include "injector/X11Display.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace tellwick {

// Types Unicode text through XTest, one press and release per character, whatever the layout:
// characters the layout lacks go on spare keycodes, all of them (or as many as there are spare
// keycodes) in one change made before their keys are pressed.
class XTestTextTyper final : public TextTyping {
public:
    explicit XTestTextTyper(std::shared_ptr<Sleeper> sleeper,
                            std::chrono::milliseconds drain = std::chrono::milliseconds(50));
    void type(std::string_view text, std::stop_token stop) override;

private:
    std::shared_ptr<Sleeper> sleeper_;
    std::chrono::milliseconds drain_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace tellwick
