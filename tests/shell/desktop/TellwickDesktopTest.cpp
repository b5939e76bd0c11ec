// The real program in a private desktop session with a tray host, against the local stand-in
// service.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Polling.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readFile;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    return testing::waitUntil(condition, timeout, 50ms);
}

// Whether the X window tree shows a window of class "tellwick" inside the tray host's panel.
bool trayHoldsTellwickIcon() {
    std::istringstream tree(testing::shellOutput("xwininfo -root -tree 2>/dev/null"));
    std::string line;
    std::size_t panelIndent = std::string::npos;
    while (std::getline(tree, line)) {
        const auto indent = line.find_first_not_of(' ');
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent == std::string::npos) continue;
        if (indent <= panelIndent) {
            panelIndent = std::string::npos;
            continue;
        }
        if (line.find("(\"tellwick\" \"Tellwick\")") != std::string::npos) return true;
    }
    return false;
}

// Shown on the screen: Qt keeps an unmapped window named after the application.
bool windowTitled(const std::string& title) {
    return !testing::shellOutput("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

bool running(const testing::ChildProcess& process) {
    return ::waitpid(process.pid(), nullptr, WNOHANG) == 0;
}

// An X server of the test's own, beside the session's, as ":N".
struct OwnDisplay {
    explicit OwnDisplay(const testing::TempFolder& folder)
        : server({"sh", "-c",
                  "exec Xvfb -displayfd 3 -nolisten tcp -noreset 3>'" + (folder / "display").string() +
                      "' 2>/dev/null"}) {
        const auto number = folder / "display";
        if (!waitFor([&] { return fs::exists(number) && fs::file_size(number) > 0; })) return;
        const std::string line = readFile(number);
        name = ":" + line.substr(0, line.find('\n'));
    }
    testing::ChildProcess server;
    std::string name;
};

TEST(TellwickDesktopTest, StartsInTheTrayAgainstTheStandInAndASecondStartOpensSignIn) {
    testing::TempFolder folder;
    testing::ChildProcess tray(
        {"trayer", "--edge", "bottom", "--widthtype", "pixel", "--width", "200", "--height", "24"});
    ASSERT_TRUE(
        waitFor([] { return !testing::shellOutput("xdotool search --class trayer 2>/dev/null").empty(); }));

    const auto state = folder / "stand-in.json";
    testing::ChildProcess service(
        {TELLWICK_STANDIN, "--ca-file", (folder / "ca.pem").string(), "--state-file", state.string()});
    ASSERT_TRUE(waitFor([&] { return fs::exists(state) && fs::file_size(state) > 0; }));
    const auto hostPort = nlohmann::json::parse(readFile(state)).at("hostPort").get<std::string>();

    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tellwick";
    fs::create_directories(config);
    std::ofstream(config / "defaults.json") << nlohmann::json{
        {"proxyHost", hostPort},
        {"authHost", hostPort},
        {"trustedCAFile",
         (folder / "ca.pem").string()}}.dump();

    const auto log = folder / "tellwick.log";
    testing::ChildProcess app(
        {"sh", "-c", std::string("exec '") + TELLWICK_APP + "' 2>'" + log.string() + "'"});

    EXPECT_TRUE(waitFor(trayHoldsTellwickIcon)) << testing::shellOutput("xwininfo -root -tree");
    const std::vector<std::string> launchLines = {
        "[app] info: Tellwick launched: activationPolicy=accessory (menu-bar agent, no Dock icon)",
        "[hotkey] info: Event tap installed (flagsChanged, listen-only)",
        "[store] info: LocalStore opened + migrated",
    };
    for (const auto& line : launchLines) {
        EXPECT_TRUE(waitFor([&] { return readFile(log).find(line) != std::string::npos; })) << line << "\n"
                                                                                            << readFile(log);
    }
    EXPECT_EQ(readFile(log).find("no system tray"), std::string::npos);
    EXPECT_EQ(readFile(log).find("] error: "), std::string::npos) << readFile(log);
    EXPECT_FALSE(windowTitled("Tellwick Settings"));

    // A second start hands over to the running copy and ends, before any window system work: it
    // gets as far without a platform Qt could start. Nobody is signed in, so the one window that
    // comes, in front, is sign-in (over the permissions window when one is open), not Settings too.
    const bool onboardingOpen = windowTitled("Welcome to Tellwick");
    ASSERT_FALSE(windowTitled("Tellwick"));
    testing::ChildProcess second({TELLWICK_APP}, {"QT_QPA_PLATFORM=no-such-platform"});
    const auto said = second.outputAtExit(10s);
    ASSERT_TRUE(said.has_value()) << "the second start kept running";
    EXPECT_NE(said->find("already running"), std::string::npos) << *said;
    EXPECT_TRUE(WIFEXITED(second.waitStatus()) && WEXITSTATUS(second.waitStatus()) == 0)
        << "the second start ended with wait status " << second.waitStatus();
    ASSERT_TRUE(waitFor([] { return windowTitled("Tellwick"); })) << "no sign-in window";
    EXPECT_TRUE(waitFor([] {
        return testing::shellOutput("xdotool getactivewindow getwindowname 2>/dev/null") == "Tellwick\n";
    })) << "in front: "
        << testing::shellOutput("xdotool getactivewindow getwindowname 2>&1");
    EXPECT_FALSE(windowTitled("Tellwick Settings")) << "Settings opened beside sign-in";
    EXPECT_EQ(windowTitled("Welcome to Tellwick"), onboardingOpen);

    // A start on the same display under another runtime folder (a login shell of its own, say)
    // cannot reach the running copy's socket, and would answer the same hotkey: it ends.
    const auto otherRuntime = folder / "other-runtime";
    fs::create_directory(otherRuntime);
    fs::permissions(otherRuntime, fs::perms::owner_all, fs::perm_options::replace);
    testing::ChildProcess elsewhere({"sh", "-c", std::string("exec '") + TELLWICK_APP + "' 2>&1"},
                                    {"XDG_RUNTIME_DIR=" + otherRuntime.string()});
    const auto refused = elsewhere.outputAtExit(10s);
    ASSERT_TRUE(refused.has_value()) << "a second copy runs on the same display";
    EXPECT_NE(refused->find("Tellwick is already running on display " + std::string(std::getenv("DISPLAY"))),
              std::string::npos)
        << *refused;
    EXPECT_TRUE(WIFEXITED(elsewhere.waitStatus()) && WEXITSTATUS(elsewhere.waitStatus()) == 1);
}

// The X server going away under the running program (its own server here, so that the session's
// stays up). Every thread's display loses its connection at once; the program must end once, by
// itself, with a status and a line saying why, and not by a signal from a thread that went on
// logging through loggers an exit() elsewhere was destroying.
TEST(TellwickDesktopTest, EndsWithAStatusAndALogLineWhenTheXServerGoesAway) {
    testing::TempFolder folder;
    OwnDisplay own(folder);
    ASSERT_FALSE(own.name.empty());
    const std::string display = own.name;
    auto& server = own.server;

    const auto log = folder / "tellwick.log";
    testing::ChildProcess app(
        {"sh", "-c", std::string("exec '") + TELLWICK_APP + "' 2>'" + log.string() + "'"},
        {"DISPLAY=" + display});
    for (const std::string line : {"Event tap installed", "LocalStore opened + migrated"}) {
        ASSERT_TRUE(waitFor([&] { return readFile(log).find(line) != std::string::npos; })) << line << "\n"
                                                                                            << readFile(log);
    }

    ::kill(server.pid(), SIGKILL);
    ASSERT_TRUE(app.outputAtExit(20s).has_value()) << "still running after its X server went away\n"
                                                   << readFile(log);
    const int status = app.waitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(log).find("[app] error: Lost the connection to the X server"), std::string::npos)
        << readFile(log);
}

// Two displays of one user with one runtime folder (no XDG_RUNTIME_DIR gives every display
// /tmp/runtime-<user>): each display runs a copy of its own, and a later start on the second
// display hands over to that display's copy, not to the first one's.
TEST(TellwickDesktopTest, EachDisplayOfTheUserRunsACopyOfItsOwn) {
    testing::TempFolder folder;
    const auto runtime = folder / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string sharedRuntime = "XDG_RUNTIME_DIR=" + runtime.string();
    const auto start = [&](const fs::path& log, const std::string& display) {
        return std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     std::string("exec '") + TELLWICK_APP + "' 2>'" + log.string() + "'"},
            std::vector<std::string>{sharedRuntime, "DISPLAY=" + display});
    };
    const auto ready = [](const fs::path& log) {
        return waitFor([&] { return readFile(log).find("Event tap installed") != std::string::npos; });
    };

    const auto firstLog = folder / "first.log";
    auto first = start(firstLog, std::getenv("DISPLAY"));
    ASSERT_TRUE(ready(firstLog)) << readFile(firstLog);

    OwnDisplay second(folder);
    ASSERT_FALSE(second.name.empty());
    const auto secondLog = folder / "second.log";
    auto onSecond = start(secondLog, second.name);
    ASSERT_TRUE(ready(secondLog)) << "no copy of its own on " << second.name << "\n" << readFile(secondLog);
    EXPECT_TRUE(running(*onSecond)) << "the copy on " << second.name << " ended";

    testing::ChildProcess later({TELLWICK_APP}, {sharedRuntime, "DISPLAY=" + second.name});
    const auto said = later.outputAtExit(10s);
    ASSERT_TRUE(said.has_value()) << "a third start kept running";
    EXPECT_NE(said->find("already running"), std::string::npos) << *said;
    // Nobody is signed in: the hand-over's window is sign-in.
    EXPECT_TRUE(waitFor([&] {
        return !testing::shellOutput("DISPLAY=" + second.name +
                                     " xdotool search --onlyvisible --name '^Tellwick$' 2>/dev/null")
                    .empty();
    })) << "sign-in did not open on "
        << second.name;
    EXPECT_FALSE(windowTitled("Tellwick")) << "sign-in opened on the first display";
    EXPECT_TRUE(running(*first)) << "the first display's copy ended";
    EXPECT_TRUE(running(*onSecond)) << "the second display's copy ended";
}

}  // namespace
}  // namespace tellwick
