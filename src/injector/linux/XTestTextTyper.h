#pragma once

#include <X11/X.h>

#include <chrono>
#include <cstddef>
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

class X11KeyboardProbe;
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
// read keep their characters until a later text finds them read, or its window gone.
//
// Before each run of at most `keysPerCheck` keys the typer asks whether another client holds the
// keyboard (a password prompt that came up meanwhile), with the server held from the question to
// the run's last key, so that no grab can begin in between: once another client holds it, no
// further key goes out, and the target holds exactly the start of the text.
class XTestTextTyper final : public TextTyping {
  public:
    // One round trip per run, not per key; short enough that the server is held only briefly.
    static constexpr std::size_t keysPerCheck = 32;

    struct Options {
        // The longest a target may stop handling keys (a busy or paused program) before the
        // typing gives up on it.
        std::chrono::milliseconds progressTimeout{10000};
        // How often a sign of progress is looked for meanwhile.
        std::chrono::milliseconds pollInterval{20};
        // How long a window left with unread keys is given, at the next text, to show it read them.
        std::chrono::milliseconds leftoverCheck{200};
        // Called between each key's press, already sent, and its release; for tests that hold a
        // key down as a typer the system does not run for a while would. The server is held
        // meanwhile: it must not wait for another client.
        std::function<void()> betweenPressAndRelease;
        // Called before each look at the keyboard (never while the server is held), with the keys
        // typed so far; for tests that take the keyboard at a given key.
        std::function<void(std::size_t typed)> beforeKeyboardCheck;
    };

    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper)
        : XTestTextTyper(std::move(reader), std::move(sleeper), systemUptimeClock(), Options{}) {}
    XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                   UptimeClock clock, Options options);
    ~XTestTextTyper() override;
    TypingOutcome type(std::string_view text, std::stop_token stop) override;

  private:
    // Keycodes a text left holding characters its window had not read. A window that answers no
    // ping is watched for its end: the server gives a gone client's ids to the next one, so a
    // window of the same id may be another one, which never got these keys.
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
        bool keyboardTaken = false;
        std::string detail;
    };
    bool handled(Progress& progress);
    // False when the target stopped taking keys (or a keymap change), or another client took the
    // keyboard, before the batch was typed.
    bool typeBatch(const XTestTypingPlan::Batch& batch, XTestKeyboard& keyboard, X11KeyboardProbe& probe,
                   Progress& progress);
    // False (and no more keys) when the target cannot be seen to have taken in a keymap change.
    bool keymapTaken(Progress& progress);
    bool pingAnswered(X11WindowPing& ping, std::chrono::milliseconds timeout);
    bool caretReaches(std::size_t expected);
    // Empties the keycodes earlier texts left behind whose windows have read them (or are gone).
    void settleLeftovers();
    // Whether a kept set still names `window` (a window that answers no ping, watched for its end).
    bool leftoverFor(unsigned long window) const;

    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<Sleeper> sleeper_;
    UptimeClock clock_;
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
    std::vector<Leftover> leftovers_;
};

}  // namespace tellwick
