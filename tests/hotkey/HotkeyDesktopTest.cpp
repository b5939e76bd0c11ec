#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HotkeyEventRecorder.h"
#include "foundation/Log.h"
#include "hotkey/HotkeyManager.h"
#include "hotkey/linux/LinuxWakeNotifier.h"
#include "hotkey/linux/X11KeyboardTapPlatform.h"
#include "hotkey/linux/X11TapRunLoop.h"
#include "support/PrivateDisplay.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <systemd/sd-bus.h>

// Runs inside tests/desktop/run-in-session (Xvfb with the evdev keymap, a session bus). Keys are
// sent as keycodes through XTest, one key each: xdotool would also press the left twin of a
// right-hand modifier.
namespace tellwick {
namespace {

using namespace std::chrono_literals;

constexpr int superR = 134, superL = 133, altR = 108, altL = 64, ctrlR = 105, shiftL = 50;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

class Keyboard {
  public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    bool ready() const { return display_ != nullptr; }
    void press(int keycode) { send(keycode, True); }
    void release(int keycode) { send(keycode, False); }
    void tap(int keycode) {
        press(keycode);
        release(keycode);
    }
    Display* display() const { return display_.get(); }

  private:
    void send(int keycode, Bool down) {
        XTestFakeKeyEvent(display_.get(), static_cast<unsigned>(keycode), down, CurrentTime);
        XSync(display_.get(), False);
    }
    std::unique_ptr<Display, DisplayCloser> display_;
};

// The server's own keyboard device, a second keyboard beside the one XTest types on: both are
// slaves of the core keyboard, so their keys reach the tap from two source devices.
class SecondKeyboard {
  public:
    explicit SecondKeyboard(Display* display) : display_(display) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST"))
                device_ = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
            if (device_) break;
        }
        XIFreeDeviceInfo(devices);
    }
    ~SecondKeyboard() {
        if (device_) XCloseDevice(display_, device_);
    }
    bool ready() const { return device_ != nullptr; }
    void press(int keycode) { send(keycode, True); }
    void release(int keycode) { send(keycode, False); }

  private:
    void send(int keycode, Bool down) {
        XTestFakeDeviceKeyEvent(display_, device_, static_cast<unsigned>(keycode), down, nullptr, 0,
                                CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
    XDevice* device_ = nullptr;
};

using Recorder = testing::HotkeyEventRecorder;

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Plays logind on the bus that the test gives the process as its system bus.
void announceSleep(bool sleeping) {
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_open_system(&bus), 0);
    ASSERT_GE(sd_bus_request_name(bus, "org.freedesktop.login1", 0), 0);
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", static_cast<int>(sleeping)),
              0);
    sd_bus_flush_close_unref(bus);
}

class HotkeyDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The session bus of the test session serves as the system bus that logind would use.
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(session, nullptr);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    }

    void SetUp() override {
        ASSERT_TRUE(keyboard.ready());
        manager = std::make_unique<HotkeyManager>(
            ModifierHotkey::rightCommand, [this](const HotkeyEvent& e) { recorder(e); },
            std::make_shared<X11KeyboardTapPlatform>(), std::make_shared<LinuxWakeNotifier>(),
            systemUptimeClock());
        manager->start();
        ASSERT_TRUE(
            waitUntil([&] { return capture.contains("Event tap installed (flagsChanged, listen-only)"); }));
    }

    // Sends the keys, then a marker press of the bound key, and returns what the tap reported up to
    // the marker: the server delivers one client's keys in order, so anything the first keys caused
    // is in the list.
    std::vector<HotkeyEvent> eventsOf(const std::function<void()>& keys, int boundKeycode) {
        recorder.take();
        keys();
        keyboard.press(boundKeycode);
        EXPECT_TRUE(recorder.waitFor(1));
        auto events = recorder.take();
        keyboard.release(boundKeycode);
        EXPECT_TRUE(recorder.waitFor(1));
        recorder.take();
        events.pop_back();  // the marker
        return events;
    }

    Log::Capture capture;
    Keyboard keyboard;
    Recorder recorder;
    std::unique_ptr<HotkeyManager> manager;
};

TEST_F(HotkeyDesktopTest, EachBoundKeyIsReportedAndTheOtherModifiersAreNot) {
    struct Case {
        ModifierHotkey hotkey;
        int keycode;
    };
    const std::vector<Case> cases = {{ModifierHotkey::rightCommand, superR},
                                     {ModifierHotkey::rightOption, altR},
                                     {ModifierHotkey::leftCommand, superL},
                                     {ModifierHotkey::leftOption, altL},
                                     {ModifierHotkey::rightControl, ctrlR}};
    for (const auto& c : cases) {
        const std::string name(rawValue(c.hotkey));
        manager->rebind(c.hotkey);
        ASSERT_TRUE(waitUntil([&] { return capture.hasLine("hotkey", "Hotkey rebound to " + name); }))
            << name;

        const double before = systemUptimeClock()();
        keyboard.press(c.keycode);
        ASSERT_TRUE(recorder.waitFor(1)) << name;
        keyboard.tap(shiftL);  // another modifier while held
        keyboard.release(c.keycode);
        ASSERT_TRUE(recorder.waitFor(2)) << name;
        const auto events = recorder.take();
        ASSERT_EQ(events.size(), 2u) << name;
        EXPECT_EQ(events[0].kind, HotkeyEvent::Kind::hotkeyDown) << name;
        EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyUp) << name;
        EXPECT_GE(events[0].timestamp, before) << name;
        EXPECT_GT(events[1].timestamp, events[0].timestamp) << name;

        const auto others = eventsOf(
            [&] {
                for (const auto& other : cases)
                    if (other.keycode != c.keycode) keyboard.tap(other.keycode);
                keyboard.release(c.keycode);  // a release of a key that is already up
            },
            c.keycode);
        EXPECT_TRUE(others.empty()) << name << ": " << others.size() << " events from other keys";
    }
}

TEST_F(HotkeyDesktopTest, AKeyHeldOnTwoKeyboardsIsUpOnlyWhenBothReleasedIt) {
    SecondKeyboard second(keyboard.display());
    ASSERT_TRUE(second.ready()) << "Xvfb has no keyboard device of its own";
    recorder.take();
    keyboard.press(superR);
    second.press(superR);
    second.release(superR);  // the first keyboard still holds it
    second.press(superR);
    keyboard.release(superR);  // the second one still holds it
    second.release(superR);
    ASSERT_TRUE(recorder.waitFor(2));
    keyboard.press(superR);  // a marker: everything above arrived before it
    ASSERT_TRUE(recorder.waitFor(3));
    const auto events = recorder.take();
    keyboard.release(superR);
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HotkeyEvent::Kind::hotkeyDown);
    EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyUp);
    EXPECT_EQ(events[2].kind, HotkeyEvent::Kind::hotkeyDown);
}

TEST_F(HotkeyDesktopTest, KeysAreHeardWhileAnotherClientGrabsTheKeyboard) {
    Keyboard grabber;
    ASSERT_EQ(XGrabKeyboard(grabber.display(), DefaultRootWindow(grabber.display()), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(grabber.display(), False);
    keyboard.tap(superR);
    ASSERT_TRUE(recorder.waitFor(2));
    const auto events = recorder.take();
    EXPECT_EQ(events[0].kind, HotkeyEvent::Kind::hotkeyDown);
    EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyUp);
    XUngrabKeyboard(grabber.display(), CurrentTime);
}

TEST_F(HotkeyDesktopTest, WakeFromSleepReArmsTheTap) {
    announceSleep(true);
    announceSleep(false);
    ASSERT_TRUE(waitUntil([&] { return capture.hasLine("hotkey", "Re-armed event tap after wake"); }));
    std::size_t rearms = 0;
    for (const auto& line : capture.lines()) rearms += line.message == "Re-armed event tap after wake";
    EXPECT_EQ(rearms, 1u);  // going to sleep is not waking

    keyboard.tap(superR);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.take()[0].kind, HotkeyEvent::Kind::hotkeyDown);
}

TEST(HotkeyDesktopPlatformTest, WaylandSessionHasNoGlobalKeys) {
    X11KeyboardTapPlatform platform;
    EXPECT_TRUE(platform.preflightListenEventAccess());
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_FALSE(platform.preflightListenEventAccess());
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_FALSE(platform.preflightListenEventAccess());
    ::unsetenv("XDG_SESSION_TYPE");
}

TEST(HotkeyDesktopPlatformTest, WithoutASystemBusThereIsNoWakeHandling) {
    const std::string saved =
        std::getenv("DBUS_SYSTEM_BUS_ADDRESS") ? std::getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    LinuxWakeNotifier notifier;
    const Subscription subscription = notifier.observeDidWake([] {});
    EXPECT_FALSE(subscription);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
}

// Without a server there is nothing to select events on: the log says so rather than blaming
// XISelectEvents and Input Monitoring.
TEST(HotkeyDesktopNoServerTest, ATapWithoutADisplaySaysTheDisplayWouldNotOpen) {
    const std::string saved = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":9999", 1);
    X11TapRunLoop loop;
    const KeyboardTap* tap = loop.installTap([](std::uint64_t) {});
    ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(tap, nullptr);
    EXPECT_EQ(loop.installFailure(), "XOpenDisplay failed; no event tap (no X server at DISPLAY?)");
}

TEST(HotkeyDesktopServerLossTest, DisplayServerGoingAwayIsReportedAndDoesNotEndTheProcess) {
    Log::Capture capture;
    Recorder recorder;
    testing::PrivateDisplay server;
    ASSERT_FALSE(server.name().empty());
    const std::string saved = std::getenv("DISPLAY");
    ::setenv("DISPLAY", server.name().c_str(), 1);
    {
        HotkeyManager manager(
            ModifierHotkey::rightCommand, [&](const HotkeyEvent& e) { recorder(e); },
            std::make_shared<X11KeyboardTapPlatform>(), nullptr, systemUptimeClock());
        manager.start();
        // The tap thread reads DISPLAY when it opens its connection.
        const bool installed =
            waitUntil([&] { return capture.contains("Event tap installed (flagsChanged, listen-only)"); });
        ::setenv("DISPLAY", saved.c_str(), 1);
        ASSERT_TRUE(installed);
        server.stop();
        // Still here: Xlib's default handler would have ended the process. The hotkey is dead,
        // and the session hears it as a failed registration.
        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_EQ(recorder.events().at(0).kind, HotkeyEvent::Kind::registrationFailed);
        EXPECT_TRUE(capture.hasLine(
            "hotkey", "Event tap lost its connection to the X server; the hotkey no longer works"));
    }  // and it shuts down cleanly: the tap thread is not stuck
}

// The tap's permission check closes its connection before the tap opens its own; on a display
// with no other client, that is the last client leaving. The display must stay as it was (no
// reset) and take the tap's connection, however slowly the machine runs.
TEST(HotkeyDesktopServerLossTest, ATapOpensRightAfterTheDisplaysOnlyClientLeft) {
    testing::PrivateDisplay server;
    ASSERT_FALSE(server.name().empty());
    struct DisplayVariable {
        std::string saved = std::getenv("DISPLAY");
        ~DisplayVariable() { ::setenv("DISPLAY", saved.c_str(), 1); }
    } restored;
    ::setenv("DISPLAY", server.name().c_str(), 1);
    const auto marked = [](Display* display, bool set) {
        const Atom mark = XInternAtom(display, "TELLWICK_TEST_MARK", False);
        const Window root = DefaultRootWindow(display);
        if (set) {
            const unsigned char value = 1;
            XChangeProperty(display, root, mark, XA_CARDINAL, 8, PropModeReplace, &value, 1);
            XSync(display, False);
            return true;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, root, mark, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        return count == 1;
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            std::unique_ptr<Display, DisplayCloser> only(XOpenDisplay(nullptr));
            ASSERT_TRUE(only);
            marked(only.get(), true);
        }
        EXPECT_TRUE(X11KeyboardTapPlatform().preflightListenEventAccess());
        X11TapRunLoop loop;
        EXPECT_NE(loop.installTap([](std::uint64_t) {}), nullptr) << loop.installFailure();
        std::unique_ptr<Display, DisplayCloser> probe(XOpenDisplay(nullptr));
        ASSERT_TRUE(probe);
        EXPECT_TRUE(marked(probe.get(), false)) << "the display reset when its last client left";
    }
}

}  // namespace
}  // namespace tellwick
