#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/TextTyping.h"
#include "x11/X11Display.h"

namespace tellwick {

// Types Unicode text through XTest, one press and release per character, whatever the layout:
// characters the layout lacks go on spare keycodes, as many at once as there are spare keycodes.
// Before a spare keycode gets another character, the target must have handled the keys typed so
// far. The caret of the focused field (read through `reader`) shows when; a field that cannot be
// read is asked to answer a ping, which it does only after the keys sent before; a target that
// does neither gets time in proportion to the keys typed and to how slowly the display answers.
// A sign that failed once (a caret that stopped, a ping left unanswered) is not waited for again
// while the same text is typed.
class XTestTextTyper final : public TextTyping {
  public:
    struct Options {
        // The least time a target that gives no sign of progress gets before a spare keycode is reused.
        std::chrono::milliseconds drain{100};
        // How long a caret that has stopped short, or a ping, is waited for.
        std::chrono::milliseconds progressTimeout{3000};
    };

    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper)
        : XTestTextTyper(std::move(reader), std::move(sleeper), Options{}) {}
    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper, Options options);
    void type(std::string_view text, std::stop_token stop) override;

  private:
    // Which signs of progress are still worth waiting for, for one text.
    struct Pacing {
        bool caret = true;
        bool ping = true;
    };
    void waitUntilHandled(std::optional<std::size_t> expectedCaret, std::size_t keys, Pacing& pacing);
    bool caretReaches(std::size_t expected);

    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<Sleeper> sleeper_;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace tellwick
