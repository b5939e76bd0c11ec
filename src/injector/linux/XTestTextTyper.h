#pragma once

#include <X11/X.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/TextTyping.h"
#include "injector/linux/XTestTypingPlan.h"
#include "x11/X11Display.h"

namespace tellwick {

class X11WindowPing;
class XTestKeyboard;

// Types Unicode text through XTest, one press and release per character, whatever the layout:
// characters the layout lacks go on spare keycodes, as many at once as there are spare keycodes.
// A spare keycode gets another character (or is emptied) only once the target has handled every
// key typed on it: shown by the window answering a ping sent after those keys, or, where the
// window answers no pings, by the caret of the focused field (read through `reader`) passing them.
// A target that answers no pings gets only texts that need no keycode twice (it cannot show that
// it has taken a changed keymap); longer ones are refused before the first key. The server never
// repeats a key the typer holds, however long it is held: a typer that loses the processor between
// a press and its release still types the character once. A target that stops showing progress
// for `progressTimeout` (measured on `clock`) is typed into no further; the keycodes it has not
// read keep their characters until a later text finds them read.
class XTestTextTyper final : public TextTyping {
  public:
    struct Options {
        // The longest a target may stop handling keys (a busy or paused program) before the
        // typing gives up on it.
        std::chrono::milliseconds progressTimeout{10000};
        // How often a sign of progress is looked for meanwhile.
        std::chrono::milliseconds pollInterval{20};
        // How long a window left with unread keys is given, at the next text, to show it read them.
        std::chrono::milliseconds leftoverCheck{200};
        // Called between each key's press, already sent, and its release; for tests that hold a
        // key down as a typer the system does not run for a while would.
        std::function<void()> betweenPressAndRelease;
    };

    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper)
        : XTestTextTyper(std::move(reader), std::move(sleeper), systemUptimeClock(), Options{}) {}
    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                   UptimeClock clock, Options options);
    ~XTestTextTyper() override;
    TypingOutcome type(std::string_view text, std::stop_token stop) override;

  private:
    // Keycodes a text left holding characters its window had not read.
    struct Leftover {
        unsigned long window = 0;
        bool pingable = false;
        std::map<KeyCode, KeySym> keys;
    };
    // How the target of one text shows that it has handled the keys typed so far.
    struct Progress {
        X11WindowPing* ping = nullptr;
        std::optional<std::size_t> caretStart;
        std::size_t typed = 0;
        bool gaveUp = false;
        std::string detail;
    };
    bool handled(Progress& progress);
    // False when the target stopped taking keys (or a keymap change) before the batch was typed.
    bool typeBatch(const XTestTypingPlan::Batch& batch, XTestKeyboard& keyboard, Progress& progress);
    // False (and no more keys) when the target cannot be seen to have taken in a keymap change.
    bool keymapTaken(Progress& progress);
    bool pingAnswered(X11WindowPing& ping, std::chrono::milliseconds timeout);
    bool caretReaches(std::size_t expected);
    // Empties the keycodes earlier texts left behind whose windows have read them (or are gone).
    void settleLeftovers();

    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<Sleeper> sleeper_;
    UptimeClock clock_;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
    std::vector<Leftover> leftovers_;
};

}  // namespace tellwick
