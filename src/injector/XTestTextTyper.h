#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/TextTyping.h"
#include "injector/X11Display.h"

namespace tellwick {

// Types Unicode text through XTest, one press and release per character, whatever the layout:
// characters the layout lacks go on spare keycodes, all of them (or as many as there are spare
// keycodes) in one change made before their keys are pressed. Before the keymap changes again,
// the target must have handled the keys typed so far: the caret of the focused field (read
// through `reader`) shows when; an unreadable field gets `drain` of time instead.
class XTestTextTyper final : public TextTyping {
  public:
    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                   std::chrono::milliseconds drain = std::chrono::milliseconds(100),
                   std::chrono::milliseconds progressTimeout = std::chrono::seconds(3));
    void type(std::string_view text, std::stop_token stop) override;

  private:
    void waitUntilHandled(std::optional<std::size_t> expectedCaret);

    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<Sleeper> sleeper_;
    std::chrono::milliseconds drain_;
    std::chrono::milliseconds progressTimeout_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace tellwick
