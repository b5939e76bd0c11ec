#include "injector/linux/XTestPasteKeyPoster.h"

#include <X11/keysym.h>

#include <set>

#include "foundation/Log.h"
#include "injector/PasteShortcut.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/X11KeyboardProbe.h"
#include "injector/linux/X11ServerHold.h"
#include "injector/linux/XTestKeyboard.h"

namespace tellwick {

XTestPasteKeyPoster::XTestPasteKeyPoster(std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds drain)
    : sleeper_(std::move(sleeper)), drain_(drain) {}

bool XTestPasteKeyPoster::post() {
    std::lock_guard lock(mutex_);
    if (!XTestKeyboard::ready(display_, " for Ctrl+V")) return true;
    const auto active = X11ActiveWindow::query(*display_);
    const auto shortcut = pasteShortcutFor(active ? active->appID : std::nullopt);

    X11KeyboardProbe probe(*display_);
    XTestKeyboard keyboard(*display_, [this] { return sleeper_->sleepFor(drain_, std::stop_token{}); });
    const auto control = keyboard.modifierKey(XK_Control_L);
    const auto shift = keyboard.modifierKey(XK_Shift_L);
    if (shortcut == PasteShortcut::shiftInsert) {
        const auto insert = keyboard.existingKey(XK_Insert);
        if (!shift || !insert) {
            Log::injector().error("XKeysymToKeycode found no key for Shift+Insert");
            return true;
        }
        // One look at the repeat controls for the whole shortcut, not one per key as it goes down.
        keyboard.withoutRepeat({*shift, *insert});
        X11ServerHold hold(*display_);
        if (probe.heldByAnother()) return false;
        keyboard.press(*shift);
        keyboard.press(*insert);
        keyboard.release(*insert);
        keyboard.release(*shift);
        hold.end();
        keyboard.sync();
        return true;
    }
    // Under a layout whose first group has no "v" (Russian first), Chromium takes neither a spare
    // keycode given "v" nor Control with the key that carries "v" only in another group: that
    // group is locked while the shortcut is pressed. A spare keycode is left for a keyboard with
    // no "v" in any group.
    std::optional<KeyCode> v;
    if (const auto found = keyboard.shortcutKey(XK_v)) {
        v = found->key;
        if (found->group != 0) keyboard.lockGroup(found->group);
    }
    if (!v && keyboard.spareCount() > 0) {
        if (const auto spare = keyboard.mapSpare({XK_v}); spare && !spare->empty()) v = spare->front();
    }
    if (!control || !v || (shortcut == PasteShortcut::controlShiftV && !shift)) {
        Log::injector().error("XKeysymToKeycode found no key for Ctrl+V");
        return true;
    }
    std::set<KeyCode> keys{*control, *v};
    if (shortcut == PasteShortcut::controlShiftV) keys.insert(*shift);
    keyboard.withoutRepeat(keys);
    X11ServerHold hold(*display_);
    if (probe.heldByAnother()) return false;
    keyboard.press(*control);
    if (shortcut == PasteShortcut::controlShiftV) keyboard.press(*shift);
    keyboard.press(*v);
    keyboard.release(*v);
    if (shortcut == PasteShortcut::controlShiftV) keyboard.release(*shift);
    keyboard.release(*control);
    hold.end();
    keyboard.sync();
    return true;
}

}  // namespace tellwick
