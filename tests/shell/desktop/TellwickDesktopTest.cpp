// The real program in a private desktop session with a tray host, against the local stand-in
// service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/UniqueFd.h"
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

// The sockets a process holds open: for an X server, its listening ones and one per client.
int socketsOf(pid_t process) {
    int sockets = 0;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error).string().starts_with("socket:")) ++sockets;
    }
    return sockets;
}

// Whether a program listens on the local socket at `path`.
bool listening(const fs::path& path) {
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// How `program` ended (a waitpid status) when its standard output is a pipe that nobody reads any
// more: the reading end is closed before it starts. SIGPIPE has its default action in it, whatever
// this process does with it; -1 when it did not end within 10 s.
int waitStatusWithUnreadOutput(const std::string& program) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) return -1;
    int status = -1;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return status;
}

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

    // A start whose standard output nobody reads any more (a launcher that closed its end of the
    // pipe) handed over all the same, and says so by its status.
    const int unread = waitStatusWithUnreadOutput(TELLWICK_APP);
    EXPECT_TRUE(WIFEXITED(unread) && WEXITSTATUS(unread) == 0)
        << "a hand-over with its output unread ended with wait status " << unread;
}

// Where DISPLAY points no X server answers, or there is no DISPLAY at all (a console or a
// Wayland-only session): the program ends as it does when the server goes away later, with a
// status and one line saying why, not by Qt's abort with a core.
TEST(TellwickDesktopTest, EndsWithAStatusAndOneLogLineWhenNoXServerAnswers) {
    // A loopback port held bound but never listening: no display server can answer there.
    const UniqueFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    ASSERT_GT(port, 6000) << "X displays over TCP are ports from 6000 on";
    const std::string unanswered = "127.0.0.1:" + std::to_string(port - 6000);

    struct Case {
        std::string displaySetting;
        std::string detail;
    };
    for (const Case& start :
         {Case{"DISPLAY=" + unanswered, "display " + unanswered}, Case{"DISPLAY", "DISPLAY is not set"}}) {
        SCOPED_TRACE(start.displaySetting);
        testing::TempFolder folder;
        const auto log = folder / "tellwick.log";
        testing::ChildProcess app(
            {"sh", "-c", std::string("exec '") + TELLWICK_APP + "' 2>'" + log.string() + "'"},
            {start.displaySetting});
        const auto said = app.outputAtExit(20s);
        ASSERT_TRUE(said.has_value()) << "still running without an X server\n" << readFile(log);
        const int status = app.waitStatus();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(*said, "");
        const auto lines = linesWith(readFile(log), "");
        ASSERT_EQ(lines.size(), 1u) << readFile(log);
        EXPECT_NE(lines.front().find("[app] error: Cannot connect to the X server (" + start.detail +
                                     "); Tellwick ends"),
                  std::string::npos)
            << lines.front();
    }
}

// The X server going away under the program (its own server here, so that the session's stays
// up), at moments from the program's first connection to when it runs. Every thread's display
// loses its connection at once; the program must end once, by itself, with a status and one line
// saying why, and not by a signal: not Qt's abort while it connects, not a fault on a reply that
// never came, not a thread that went on logging through loggers an exit() elsewhere was destroying.
// A moment is how many of the program's connections the server has taken when it is frozen and
// then killed: the program is then inside its next step that needs the server.
TEST(TellwickDesktopTest, EndsWithAStatusAndALogLineWhenTheXServerGoesAway) {
    struct Moment {
        std::string name;
        // Connections the server has taken; none for a program that has started in full.
        std::optional<int> connectionsTaken;
        std::string line;
        // Nothing else can have been logged yet.
        bool aloneInTheLog;
    };
    const std::string lost = "[app] error: Lost the connection to the X server";
    const std::vector<Moment> moments = {
        {"before its first connection is answered", 0, "[app] error: Cannot connect to the X server", true},
        {"as Qt's platform starts", 3, lost, false},
        {"while Qt sets its connection up", 4, lost, false},
        {"while its parts connect", 6, lost, false},
        {"once it runs", std::nullopt, lost, false},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        testing::TempFolder folder;
        OwnDisplay own(folder);
        ASSERT_FALSE(own.name.empty());
        auto& server = own.server;
        const int serverSockets = socketsOf(server.pid());
        if (moment.connectionsTaken == 0) ::kill(server.pid(), SIGSTOP);

        const auto log = folder / "tellwick.log";
        testing::ChildProcess app(
            {"sh", "-c", std::string("exec '") + TELLWICK_APP + "' 2>'" + log.string() + "'"},
            {"DISPLAY=" + own.name});
        if (moment.connectionsTaken && *moment.connectionsTaken > 0) {
            ASSERT_TRUE(testing::waitUntil(
                [&] { return socketsOf(server.pid()) >= serverSockets + *moment.connectionsTaken; }, 20s,
                1ms))
                << readFile(log);
            ::kill(server.pid(), SIGSTOP);
        }
        if (!moment.connectionsTaken) {
            for (const std::string line : {"Event tap installed", "LocalStore opened + migrated"}) {
                ASSERT_TRUE(waitFor([&] { return readFile(log).find(line) != std::string::npos; }))
                    << line << "\n"
                    << readFile(log);
            }
        }

        ::kill(server.pid(), SIGKILL);
        ASSERT_TRUE(app.outputAtExit(20s).has_value()) << "still running after its X server went away\n"
                                                       << readFile(log);
        const int status = app.waitStatus();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << readFile(log);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string said = readFile(log);
        auto endLines = linesWith(said, "Lost the connection to the X server");
        for (const auto& line : linesWith(said, "Cannot connect to the X server")) endLines.push_back(line);
        ASSERT_EQ(endLines.size(), 1u) << said;
        EXPECT_NE(endLines.front().find(moment.line), std::string::npos) << said;
        if (moment.aloneInTheLog) {
            EXPECT_EQ(linesWith(said, "").size(), 1u) << said;
        }
        // What Qt's platform said on its way down (bad atoms, no keymap, no platform plugin) was
        // the same loss.
        EXPECT_TRUE(linesWith(said, "qt.qpa.").empty()) << said;
    }
}

// Started with its standard descriptors closed (a launcher's or a shell's `>&-`), the program's
// own files and sockets would take their numbers, and its log lines would go into the
// single-instance lock or an X connection. They point at /dev/null instead, when the front starts
// the program and when the program is started by itself.
TEST(TellwickDesktopTest, ClosedStandardDescriptorsPointAtNullAndTheProgramsFilesTakeOthers) {
    const std::string front = TELLWICK_APP;
    const std::string program = (fs::path(TELLWICK_APP).parent_path() / "libexec" / "tellwick").string();
    for (const std::string& started : {front, program}) {
        SCOPED_TRACE(started);
        testing::TempFolder folder;
        OwnDisplay own(folder);
        ASSERT_FALSE(own.name.empty());
        testing::ChildProcess app({"sh", "-c", "exec '" + started + "' <&- >&- 2>&-"},
                                  {"DISPLAY=" + own.name});
        // It listens for later starts once its lock, its socket and its X connections are all open.
        const std::string stem = "tellwick-display-" + own.name.substr(1);
        const fs::path socket = fs::path(std::getenv("XDG_RUNTIME_DIR")) / (stem + ".socket");
        ASSERT_TRUE(waitFor([&] { return listening(socket); })) << "it never listened for later starts";
        ASSERT_TRUE(running(app));

        const fs::path descriptors = "/proc/" + std::to_string(app.pid()) + "/fd";
        for (const char* standard : {"0", "1", "2"})
            EXPECT_EQ(fs::read_symlink(descriptors / standard), "/dev/null") << "descriptor " << standard;
        const std::string lock = stem + ".lock";
        std::vector<std::string> others;
        std::error_code closedMeanwhile;
        for (const auto& descriptor : fs::directory_iterator(descriptors))
            others.push_back(fs::read_symlink(descriptor.path(), closedMeanwhile).string());
        EXPECT_TRUE(std::any_of(others.begin(), others.end(), [&](const std::string& target) {
            return fs::path(target).filename() == lock;
        })) << "the lock file is not open";
        EXPECT_GE(std::count_if(others.begin(), others.end(),
                                [](const std::string& target) { return target.starts_with("socket:"); }),
                  3)
            << "not its X connections and its socket";
    }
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
