#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "permissions/linux/LinuxPermissionProbe.h"
#include "permissions/linux/PulseDefaultSource.h"
#include "permissions/linux/SessionBusA11yStatus.h"
#include "permissions/linux/SessionBusAccessibilityEnabler.h"
#include "permissions/linux/SpawnProgramLauncher.h"
#include "permissions/linux/X11InputExtensions.h"
#include "support/ScopedEnv.h"
#include "x11/XlibThreads.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// A Unix socket that accepts connections (the kernel does, from the backlog) and never says a
// word: a sound server or bus that hangs.
class SilentSocket {
  public:
    SilentSocket() {
        path_ = fs::path(std::getenv("XDG_RUNTIME_DIR")) / ("silent-" + std::to_string(getpid()));
        fs::remove(path_);
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
    }
    ~SilentSocket() {
        close(fd_);
        fs::remove(path_);
    }
    std::string path() const { return path_.string(); }

  private:
    fs::path path_;
    int fd_ = -1;
};

TEST(LinuxPermissionsDesktopTest, MicrophoneFollowsTheDefaultSource) {
    LinuxPermissionProbe probe;
    struct Case {
        std::string source;
        bool granted;
        MicrophoneGap gap;
    };
    // fakemic is a capture source; vsink.monitor only replays the virtual speaker.
    const Case cases[] = {{"fakemic", true, MicrophoneGap::unexplained},
                          {"vsink.monitor", false, MicrophoneGap::speakerMonitor},
                          {"pipemic", true, MicrophoneGap::unexplained}};
    for (const auto& c : cases) {
        run("pactl set-default-source " + c.source);
        const auto source = readDefaultSource(2000ms);
        ASSERT_TRUE(source) << c.source;
        EXPECT_EQ(source->name, c.source);
        EXPECT_EQ(probe.microphone(), c.granted) << c.source;
        const PermissionState state = probe.current();
        EXPECT_EQ(state.microphone, c.granted) << c.source;
        EXPECT_EQ(state.microphoneGap, c.gap) << c.source;
    }
    run("pactl set-default-source fakemic");
}

TEST(LinuxPermissionsDesktopTest, AnAbsentOrSilentSoundServerReadsAsMissing) {
    LinuxPermissionProbe probe(300ms);
    {
        ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/tellwick/native");
        EXPECT_FALSE(probe.microphone());
    }
    SilentSocket silent;
    ScopedEnv server("PULSE_SERVER", "unix:" + silent.path());
    EXPECT_FALSE(probe.microphone());
    EXPECT_FALSE(readDefaultSource(300ms));
}

TEST(LinuxPermissionsDesktopTest, InputMonitoringNeedsAnX11SessionWithXInput) {
    EXPECT_TRUE(LinuxPermissionProbe().inputMonitoring());
    const auto waylandMarked = [](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_SESSION_TYPE") return "wayland";
        return std::nullopt;
    };
    EXPECT_FALSE(LinuxPermissionProbe(750ms, waylandMarked).inputMonitoring());
    ScopedEnv display("DISPLAY", ":999");
    EXPECT_FALSE(LinuxPermissionProbe().inputMonitoring());
    EXPECT_FALSE(LinuxPermissionProbe().accessibility());
}

// At launch the key tap and the permission reads each open, query and close a display of their
// own, at the same time. Without the process's XlibThreads the last close frees libXi's shared
// record under another thread's query, and the process dies of it.
TEST(LinuxPermissionsDesktopTest, X11ReadsOnSeveralThreadsAtOnceAllSucceed) {
    const XlibThreads xlib;
    ASSERT_TRUE(xlib.holdsXInput()) << "needs an X server with XInput";
    constexpr int threads = 6;
    constexpr int readsEach = 150;
    std::atomic<int> complete{0};
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([&complete] {
                for (int i = 0; i < readsEach; ++i) {
                    const auto x11 = readX11InputExtensions();
                    if (x11.xinput && xinputServesHotkey(x11.xinput->major, x11.xinput->minor) && x11.xtest)
                        ++complete;
                }
            });
        }
    }
    EXPECT_EQ(complete.load(), threads * readsEach);
}

TEST(LinuxPermissionsDesktopTest, AccessibilityTurnsOnThroughTheSessionBus) {
    run("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b false");
    LinuxPermissionProbe probe(2000ms);
    EXPECT_EQ(readAccessibilityEnabled(2000ms), std::optional<bool>(false));
    EXPECT_FALSE(probe.accessibility());

    SessionBusAccessibilityEnabler enabler;
    EXPECT_TRUE(enabler.enable());
    EXPECT_TRUE(probe.accessibility());
    EXPECT_EQ(run("busctl --user get-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled"),
              "b true\n");
}

TEST(LinuxPermissionsDesktopTest, AnAbsentOrSilentBusReadsAsMissing) {
    SilentSocket silent;
    const std::string addresses[] = {"unix:path=/nonexistent/tellwick/bus", "unix:path=" + silent.path()};
    for (const auto& address : addresses) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        EXPECT_FALSE(readAccessibilityEnabled(300ms)) << address;
        EXPECT_FALSE(LinuxPermissionProbe(300ms).accessibility()) << address;
        EXPECT_FALSE(SessionBusAccessibilityEnabler(300ms).enable()) << address;
    }
}

TEST(LinuxPermissionsDesktopTest, TheLauncherStartsProgramsWithoutAShell) {
    const fs::path dir = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "launched";
    fs::create_directories(dir);
    SpawnProgramLauncher launcher;
    EXPECT_TRUE(launcher.installed("touch"));
    EXPECT_FALSE(launcher.installed("tellwick-no-such-program"));
    EXPECT_FALSE(launcher.launch({"tellwick-no-such-program"}));

    // A shell would split this and run a second command; passed as it is, it names one file.
    const std::string name = "a b; touch c $(touch d)";
    ASSERT_TRUE(launcher.launch({"touch", (dir / name).string()}));
    for (int i = 0; i < 500 && !fs::exists(dir / name); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(dir / name));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tellwick
