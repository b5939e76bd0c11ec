/*
 * Opens a display connection of its own, checks for XInput 2.1, resolves the five watched modifier
 * keys to keycodes and selects raw key presses and releases from all master devices on the root
 * window. Each raw event updates, per watched key, the set of source devices holding it down. The
 * key's device bit is set while that set is non-empty, and the handler hears the flags word only
 * when it differs from the last one. A whole-keymap query seeds this state at install and
 * reconciles it when enable() runs after a wake.
 */
#include "hotkey/linux/X11KeyboardTap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "foundation/ModifierHotkey.h"
#include "x11/X11ErrorTrap.h"
#include "x11/XInputVersion.h"

namespace tellwick {

namespace {

struct WatchedKey {
    std::string_view keyName;  // XKB physical key name, independent of the layout
    int evdevKeycode;          // used when the keymap has no names
    ModifierHotkey hotkey;
};

// keycodes_ and holders_ are parallel arrays indexed like these entries.
constexpr std::array<WatchedKey, 5> watchedKeys = {{
    {"RWIN", 134, ModifierHotkey::rightCommand},
    {"LWIN", 133, ModifierHotkey::leftCommand},
    {"RALT", 108, ModifierHotkey::rightOption},
    {"LALT", 64, ModifierHotkey::leftOption},
    {"RCTL", 105, ModifierHotkey::rightControl},
}};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

class X11KeyboardTap::Connection {
  public:
    Connection(Display* display, TapRunLoop::FlagsHandler onFlagsChanged)
        : display_(display), onFlagsChanged_(std::move(onFlagsChanged)) {
        // Without this, Xlib exits the whole process when the server goes away.
        X11ErrorTrap::installHandlers();
        // lost_ is handed to the trap together with this display; dispatch, enable and
        // fileDescriptor check it before touching the connection.
        X11ErrorTrap::guardConnection(display_.get(), lost_);
    }

    bool prepare(std::string& failure) {
        int event = 0;
        int error = 0;
        // The version asked for is passed in and read back; the check below rejects anything read
        // back under 2.1, such as 2.0.
        int major = 2;
        int minor = 1;
        if (!XQueryExtension(display_.get(), "XInputExtension", &opcode_, &event, &error) ||
            !queryXInputVersion(display_.get(), major, minor) || major < 2 || (major == 2 && minor < 1)) {
            failure = "The X server has no XInput 2.1; no event tap (Input Monitoring?)";
            return false;
        }
        findKeycodes();
        if (!select()) {
            failure = "XISelectEvents failed (Input Monitoring?)";
            return false;
        }
        // Keys already held at install become the starting word without a report, so the handler
        // hears only later changes.
        flags_ = flagsFromKeymap();
        return true;
    }

    void enable() {
        // The connection can be found lost during select(), so it is checked again before the
        // keymap query.
        if (lost_) return;
        select();
        if (lost_) return;
        // Re-reads every watched key from the keymap, so a key pressed or released while events
        // were missed reaches the handler as an ordinary change.
        report(flagsFromKeymap());
    }

    ~Connection() {
        // Xlib leaves a broken connection locked, and XCloseDisplay would then wait for ever; its
        // few bytes are left behind instead.
        if (lost_)
            static_cast<void>(display_.release());
        else
            X11ErrorTrap::forgetConnection(display_.get());
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fileDescriptor() const { return lost_ ? -1 : ConnectionNumber(display_.get()); }

    void dispatch() {
        // XPending counts only what is already queued or readable, so the loop never blocks.
        while (!lost_ && XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            XGenericEventCookie* cookie = &event.xcookie;
            // Core events and other extensions' events are skipped; a cookie whose data could not
            // be fetched has nothing to free.
            if (cookie->type != GenericEvent || cookie->extension != opcode_) continue;
            if (!XGetEventData(display_.get(), cookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease)
                keyChanged(raw->detail, raw->sourceid, raw->evtype == XI_RawKeyPress);
            XFreeEventData(display_.get(), cookie);
        }
    }

  private:
    bool select() {
        X11ErrorTrap trap;
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask{};
        XISetMask(mask.data(), XI_RawKeyPress);
        XISetMask(mask.data(), XI_RawKeyRelease);
        XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(mask.size()), mask.data()};
        if (XISelectEvents(display_.get(), DefaultRootWindow(display_.get()), &eventMask, 1) != Success)
            return false;
        // XISelectEvents can still fail asynchronously; the trap's sync brings such an error back
        // here.
        return trap.syncSucceeded(display_.get());
    }

    void findKeycodes() {
        // Fallback keycodes first, so a keymap without names, or without one of these names, still
        // leaves each key a code.
        for (std::size_t i = 0; i < watchedKeys.size(); ++i) keycodes_[i] = watchedKeys[i].evdevKeycode;
        X11ErrorTrap trap;
        XkbDescPtr keyboard = XkbGetMap(display_.get(), 0, XkbUseCoreKbd);
        if (!keyboard) return;
        if (XkbGetNames(display_.get(), XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
            keyboard->names->keys) {
            for (std::size_t i = 0; i < watchedKeys.size(); ++i) {
                for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
                    const char* name = keyboard->names->keys[code].name;
                    // XKB key names fill a fixed array with no terminator at full length, hence
                    // strnlen; the first keycode with the name wins.
                    if (std::string_view(name, strnlen(name, XkbKeyNameLength)) == watchedKeys[i].keyName) {
                        keycodes_[i] = code;
                        break;
                    }
                }
            }
        }
        // True frees the whole description, names included.
        XkbFreeKeyboard(keyboard, 0, True);
    }

    // A key is down while any keyboard holds it: with the same key held on two keyboards, the
    // first release leaves it down. A release of a key that is already up changes nothing.
    void keyChanged(int keycode, int sourceDevice, bool pressed) {
        for (std::size_t i = 0; i < watchedKeys.size(); ++i) {
            if (keycodes_[i] != keycode) continue;
            auto& holders = holders_[i];
            if (pressed) {
                holders.insert(sourceDevice);
            } else {
                holders.erase(sourceDevice);
                // Held by a keyboard the keymap showed but no event named: whoever releases it.
                if (holders.size() == 1 && holders.contains(unknownDevice)) holders.clear();
            }
            // Every entry with this keycode reports, not only the first.
            const std::uint64_t bit = deviceFlagMask(watchedKeys[i].hotkey);
            report(holders.empty() ? (flags_ & ~bit) : (flags_ | bit));
        }
    }

    std::uint64_t flagsFromKeymap() {
        std::array<char, 32> keys{};
        XQueryKeymap(display_.get(), keys.data());
        std::uint64_t flags = 0;
        for (std::size_t i = 0; i < watchedKeys.size(); ++i) {
            const int code = keycodes_[i];
            // XQueryKeymap gives 256 bits, one per keycode: code 108 is bit 4 of byte 13. Codes
            // outside 0..255 count as up.
            if (code >= 0 && code < 256 && (keys[static_cast<std::size_t>(code) / 8] >> (code % 8)) & 1) {
                flags |= deviceFlagMask(watchedKeys[i].hotkey);
                // A key seen down that no event explained gets a placeholder holder, so its bit
                // stays until some release.
                if (holders_[i].empty()) holders_[i].insert(unknownDevice);
            } else {
                // A key that is up clears every holder, dropping devices whose release was missed.
                holders_[i].clear();
            }
        }
        return flags;
    }

    void report(std::uint64_t flags) {
        // A second keyboard pressing a key already down yields the same word, so the handler hears
        // nothing.
        if (flags == flags_) return;
        flags_ = flags;
        onFlagsChanged_(flags_);
    }

    std::unique_ptr<Display, DisplayCloser> display_;
    TapRunLoop::FlagsHandler onFlagsChanged_;
    int opcode_ = 0;
    std::array<int, watchedKeys.size()> keycodes_{};
    // Per watched key, the keyboards (XInput source devices) that hold it down.
    static constexpr int unknownDevice = -1;
    std::array<std::set<int>, watchedKeys.size()> holders_{};
    std::uint64_t flags_ = 0;
    std::atomic<bool> lost_{false};
};

std::unique_ptr<X11KeyboardTap> X11KeyboardTap::open(TapRunLoop::FlagsHandler onFlagsChanged,
                                                     std::string& failure) {
    // nullptr makes Xlib use the DISPLAY environment variable.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        failure = "XOpenDisplay failed; no event tap (no X server at DISPLAY?)";
        return nullptr;
    }
    auto connection = std::make_unique<Connection>(display, std::move(onFlagsChanged));
    // On failure the connection is destroyed here, which closes the display unless it was marked
    // lost.
    if (!connection->prepare(failure)) return nullptr;
    return std::make_unique<X11KeyboardTap>(std::move(connection));
}

X11KeyboardTap::X11KeyboardTap(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11KeyboardTap::~X11KeyboardTap() = default;

void X11KeyboardTap::enable() {
    connection_->enable();
}
int X11KeyboardTap::fileDescriptor() const {
    return connection_->fileDescriptor();
}
void X11KeyboardTap::dispatch() {
    connection_->dispatch();
}

}  // namespace tellwick
