#include "injector/linux/XTestTextTyper.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <set>

#include "foundation/Log.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/X11KeyboardProbe.h"
#include "injector/linux/X11ServerHold.h"
#include "injector/linux/X11WindowPing.h"
#include "injector/linux/XTestKeyboard.h"
#include "injector/linux/XTestTypingPlan.h"

namespace tellwick {

namespace {
using std::chrono::milliseconds;

milliseconds since(const UptimeClock& clock, double start) {
    return milliseconds(static_cast<long>((clock() - start) * 1000.0));
}

// False when the window is already gone.
bool watchForEnd(X11Display& display, unsigned long window, bool on) {
    XSelectInput(display.get(), static_cast<Window>(window), on ? StructureNotifyMask : NoEventMask);
    return display.syncSucceeded();
}

// Whether the server said `window` was destroyed since it was watched. The other news of it the
// watch brings (moves, resizes) is dropped, so the queue does not grow while it is kept.
bool reportedDestroyed(X11Display& display, unsigned long window) {
    Display* d = display.get();
    display.syncSucceeded();  // what the server sent so far is in the queue
    bool destroyed = false;
    XEvent event;
    while (XCheckWindowEvent(d, static_cast<Window>(window), StructureNotifyMask, &event))
        destroyed = destroyed || event.type == DestroyNotify;
    return destroyed;
}
}  // namespace

XTestTextTyper::XTestTextTyper(std::shared_ptr<AXFieldReading> reader, std::shared_ptr<Sleeper> sleeper,
                               UptimeClock clock, Options options)
    : reader_(std::move(reader)), sleeper_(std::move(sleeper)), clock_(std::move(clock)), options_(options) {}

XTestTextTyper::~XTestTextTyper() {
    std::lock_guard lock(mutex_);
    if (display_ && !leftovers_.empty()) settleLeftovers();
}

bool XTestTextTyper::pingAnswered(X11WindowPing& ping, milliseconds timeout) {
    if (ping.send() == X11WindowPing::Answer::gone) return false;
    const double start = clock_();
    while (true) {
        const auto answer = ping.poll();
        if (answer != X11WindowPing::Answer::pending) return answer == X11WindowPing::Answer::answered;
        if (since(clock_, start) >= timeout) return false;
        sleeper_->sleepFor(options_.pollInterval, std::stop_token{});
    }
}

// The caret may pass the position it is waited at (a toolkit that moves it by more than a code
// point, keys the user types meanwhile): there the keys before have been handled all the same. A
// target that is busy may not answer a read at all for a while; only a caret that has not moved
// for the whole timeout ends the wait.
bool XTestTextTyper::caretReaches(std::size_t expected) {
    std::optional<std::size_t> last;
    double moved = clock_();
    while (true) {
        const auto field = reader_->focusedField();
        if (field && field->caret && *field->caret >= expected) return true;
        if (field && field->caret && field->caret != last) {
            last = field->caret;
            moved = clock_();
        }
        if (since(clock_, moved) >= options_.progressTimeout) break;
        sleeper_->sleepFor(options_.pollInterval, std::stop_token{});
    }
    if (last) {
        Log::injector().warn("caret stopped at {}, short of {}", *last, expected);
    } else {
        Log::injector().warn("caret unreadable while waiting for it to reach {}", expected);
    }
    return false;
}

// Once a wait has failed the target is given no more keys, so it is not waited for again.
bool XTestTextTyper::handled(Progress& progress) {
    if (progress.gaveUp) return false;
    if (progress.ping) {
        if (pingAnswered(*progress.ping, options_.progressTimeout)) return true;
        progress.detail = "the window did not answer a ping within " +
                          std::to_string(options_.progressTimeout.count()) + " ms";
    } else if (progress.caretStart && reader_) {
        if (caretReaches(*progress.caretStart + progress.typed)) return true;
        progress.detail =
            "the caret did not move for " + std::to_string(options_.progressTimeout.count()) + " ms";
    } else {
        progress.detail = "the window shows no sign of handling keys";
    }
    progress.gaveUp = true;
    return false;
}

// A client learns of a change of the keymap from an event, and may fetch the new keymap only then:
// on a busy desktop its answer can arrive behind keys already sent after the change, which the
// client then reads against the keymap before it (a key on a keycode that was empty types
// nothing). A ping sent after the change and answered says the client has handled the change's
// event, and so has asked for the new keymap before any key that follows reaches it.
bool XTestTextTyper::keymapTaken(Progress& progress) {
    // Nothing can tell: such a window only gets texts whose keysyms all go on the spare keycodes at
    // once (see `XTestTypingPlan::refusal`), so no keycode it reads has had another keysym.
    if (!progress.ping) return true;
    if (pingAnswered(*progress.ping, options_.progressTimeout)) return true;
    progress.detail = "the window did not answer a ping within " +
                      std::to_string(options_.progressTimeout.count()) + " ms after the keymap changed";
    progress.gaveUp = true;
    return false;
}

bool XTestTextTyper::leftoverFor(unsigned long window) const {
    return std::any_of(leftovers_.begin(), leftovers_.end(), [&](const Leftover& leftover) {
        return !leftover.pingable && leftover.window == window;
    });
}

void XTestTextTyper::settleLeftovers() {
    std::set<unsigned long> ended;
    for (const auto& leftover : leftovers_) {
        if (!leftover.pingable && !ended.contains(leftover.window) &&
            reportedDestroyed(*display_, leftover.window))
            ended.insert(leftover.window);
    }
    std::vector<Leftover> kept;
    for (auto& leftover : leftovers_) {
        bool read = false;
        if (ended.contains(leftover.window) || !X11ActiveWindow::exists(*display_, leftover.window)) {
            read = true;  // nobody is left to read them
        } else if (leftover.pingable) {
            X11WindowPing ping(*display_, leftover.window);
            read = pingAnswered(ping, options_.leftoverCheck);
        }
        if (read) {
            XTestKeyboard::emptyIfHolding(*display_, leftover.keys);
        } else {
            kept.push_back(std::move(leftover));
        }
    }
    leftovers_ = std::move(kept);
}

TypingOutcome XTestTextTyper::type(std::string_view text, std::stop_token stop) {
    using State = TypingOutcome::State;
    if (stop.stop_requested()) return {State::refused, "stop requested before the first key"};
    std::lock_guard lock(mutex_);
    if (!XTestKeyboard::ready(display_, "")) return {State::refused, "no X display with XTest"};
    settleLeftovers();
    std::set<KeyCode> reserved;
    for (const auto& leftover : leftovers_)
        for (const auto& [key, keysym] : leftover.keys) reserved.insert(key);

    const auto active = X11ActiveWindow::query(*display_);
    // One look at the active window serves both the ping and the leftovers' record.
    const bool pingable = active && X11WindowPing::answersPings(*display_, active->window);
    std::optional<X11WindowPing> ping;
    if (pingable) ping.emplace(*display_, active->window);
    Progress progress;
    progress.ping = ping ? &*ping : nullptr;
    if (!ping && reader_) {
        // Typing starts over the selection, else at the caret; each character moves the caret by one.
        if (const auto field = reader_->focusedField()) {
            progress.caretStart = field->selection ? std::optional(field->selection->start) : field->caret;
        }
    }
    XTestKeyboard keyboard(
        *display_, [&] { return handled(progress); }, reserved);

    const auto plan = XTestTypingPlan::make(
        text, [&](KeySym keysym) { return keyboard.existingKey(keysym); }, keyboard.spareCount());
    if (auto refusal = plan.refusal(keyboard.spareCount(), progress.ping != nullptr)) {
        return {State::refused, std::move(*refusal)};
    }
    // Watched before the first key: keys the window may leave unread are then tied to it alone.
    const bool watched = active && !pingable && watchForEnd(*display_, active->window, true);
    X11KeyboardProbe probe(*display_);
    bool stopped = false;
    for (const auto& batch : plan.batches) {
        if (!typeBatch(batch, keyboard, probe, progress)) {
            stopped = true;
            break;
        }
    }

    auto left = keyboard.finish();
    if (!left.empty() && active && !pingable && !watched) {
        XTestKeyboard::emptyIfHolding(*display_, left);  // its window was gone before the first key
    } else if (!left.empty()) {
        Log::injector().warn("{} spare keycodes keep their characters until the window has read them",
                             left.size());
        leftovers_.push_back({active ? active->window : 0, pingable, std::move(left)});
    }
    if (watched && !leftoverFor(active->window)) {
        watchForEnd(*display_, active->window, false);
        reportedDestroyed(*display_, active->window);  // nothing of it stays queued for a later window
    }
    const auto keys = plan.keyCount();
    if (progress.keyboardTaken) {
        Log::injector().error("typing stopped after {} of {} keys: another client holds the keyboard",
                              progress.typed, keys);
        return {State::keyboardTaken, "keyboard grabbed by another client after " +
                                          std::to_string(progress.typed) + " of " + std::to_string(keys) +
                                          " keys"};
    }
    if (stopped) {
        Log::injector().error("typing stopped after {} of {} keys: {}", progress.typed, keys,
                              progress.detail);
        return {State::stopped, "typing stopped after " + std::to_string(progress.typed) + " of " +
                                    std::to_string(keys) + " keys: " + progress.detail};
    }
    return {};
}

bool XTestTextTyper::typeBatch(const XTestTypingPlan::Batch& batch, XTestKeyboard& keyboard,
                               X11KeyboardProbe& probe, Progress& progress) {
    const int changesBefore = keyboard.keymapChanges();
    const auto spare = keyboard.mapSpare(batch.missing);
    if (!spare) return false;
    if (spare->size() != batch.missing.size()) {
        progress.detail = "the keymap could not take the characters the layout lacks";
        return false;
    }
    if (keyboard.keymapChanges() != changesBefore && !keymapTaken(progress)) return false;
    std::map<KeySym, KeyCode> keyOf;
    for (std::size_t i = 0; i < spare->size(); ++i) keyOf[batch.missing[i]] = (*spare)[i];
    std::vector<KeyCode> keys;
    for (const auto& key : batch.keys)
        keys.push_back(key.existing ? static_cast<KeyCode>(key.value) : keyOf.at(key.value));
    keyboard.withoutRepeat({keys.begin(), keys.end()});
    for (std::size_t first = 0; first < keys.size(); first += keysPerCheck) {
        if (options_.beforeKeyboardCheck) options_.beforeKeyboardCheck(progress.typed);
        // A grab the server handles after the answer would get the run's keys: it has to wait
        // until they are in.
        X11ServerHold hold(*display_);
        if (probe.heldByAnother()) {
            progress.keyboardTaken = true;
            return false;
        }
        for (std::size_t i = first; i < std::min(first + keysPerCheck, keys.size()); ++i) {
            keyboard.press(keys[i]);
            if (options_.betweenPressAndRelease) {
                keyboard.flush();
                options_.betweenPressAndRelease();
            }
            keyboard.release(keys[i]);
            ++progress.typed;
        }
    }
    keyboard.sync();
    return true;
}

}  // namespace tellwick
