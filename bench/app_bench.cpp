// The whole program: start to tray icon and armed hotkey, a later start that hands over, then its
// idle cost. Runs inside a desktop session (tests/desktop/run-in-session); a tray host is started
// when the session has none.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ThreadFigures.h"
#include "support/Polling.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The session's sound server, named outright: libpulse looks for it in the runtime folder, which
// the program under measure does not share with the session. Without it the program finds no
// microphone and opens its onboarding window. Empty when the caller already names one.
std::string sessionSoundServer() {
    if (std::getenv("PULSE_SERVER")) return {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    return "unix:" + (std::filesystem::path(runtime) / "pulse" / "native").string();
}

// A program forked with its own runtime folder (so it is always the first copy) and the session's
// sound server, its standard error (and standard output when asked) on a pipe. The time is taken
// just before the fork; pid is -1 and output -1 when nothing started.
struct Spawned {
    pid_t pid = -1;
    int output = -1;
    Clock::time_point started;
};

Spawned spawnInSession(const std::vector<std::string>& argv, const std::string& runtimeFolder,
                       bool alsoStdout) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const std::string soundServer = sessionSoundServer();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Spawned spawned;
    spawned.started = Clock::now();
    spawned.pid = fork();
    if (spawned.pid == 0) {
        if (alsoStdout) dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        if (!soundServer.empty()) setenv("PULSE_SERVER", soundServer.c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    spawned.output = fds[0];
    return spawned;
}

// A started `tellwick` with its own runtime folder (so it is always the first copy) and the
// session's sound server, its log on a pipe.
class RunningApp {
  public:
    explicit RunningApp(const std::string& runtimeFolder) {
        const Spawned spawned = spawnInSession({TELLWICK_APP}, runtimeFolder, false);
        pid_ = spawned.pid;
        log_ = spawned.output;
        started_ = spawned.started;
        if (log_ >= 0) fcntl(log_, F_SETFL, O_NONBLOCK);
    }
    ~RunningApp() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (log_ >= 0) close(log_);
    }
    pid_t pid() const { return pid_; }
    int logFd() const { return log_; }
    Clock::time_point started() const { return started_; }

    // Reads what the program has logged; true once `text` is among it.
    bool logged(const std::string& text) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(log_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<std::size_t>(n));
        return text_.find(text) != std::string::npos;
    }

  private:
    pid_t pid_ = -1;
    int log_ = -1;
    Clock::time_point started_;
    std::string text_;
};

bool hasClass(Display* display, Window window, const char* resClass) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool match = hint.res_class && std::string(hint.res_class) == resClass;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

std::optional<Window> trayHost(Display* display) {
    const Atom tray = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const Window owner = XGetSelectionOwner(display, tray);
    if (owner == None) return std::nullopt;
    return owner;
}

// The launch figures are read to the millisecond.
bool waitUntil1ms(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return tellwick::testing::waitUntil(condition, timeout, std::chrono::milliseconds(1));
}

struct Session {
    Display* display = nullptr;
    pid_t trayer = -1;
    std::string runtime;

    Session() {
        // Windows come and go while the tree is walked (a tray icon being embedded, a tooltip): a
        // BadWindow from one of them is an answer, where Xlib's default handler would end the run.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(nullptr);
        if (display && !trayHost(display)) {
            trayer = fork();
            if (trayer == 0) {
                execlp("trayer", "trayer", "--edge", "bottom", nullptr);
                _exit(127);
            }
            waitUntil1ms([&] { return trayHost(display).has_value(); }, 10s);
        }
        char folder[] = "/tmp/tellwick-bench-XXXXXX";
        if (mkdtemp(folder)) runtime = folder;
    }
    ~Session() {
        if (trayer > 0) {
            kill(trayer, SIGTERM);
            waitpid(trayer, nullptr, 0);
        }
        if (display) XCloseDisplay(display);
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
};

// Sees a window of class "Tellwick" come to sit below the tray host's panel (trayer's, wherever a
// window manager puts it) from X events alone: the root's children created and moved, and each new
// window's own moves and class. Only such an event costs a round trip, so the watching does not
// slow the launch it times, as a walk of the whole window tree every millisecond did.
class TrayWatch {
  public:
    explicit TrayWatch(Display* display)
        : display_(display),
          root_(DefaultRootWindow(display)),
          wmClass_(XInternAtom(display, "WM_CLASS", False)) {
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, True);  // what an earlier launch left queued is not this one's
    }
    ~TrayWatch() {
        XSelectInput(display_, root_, NoEventMask);
        XSync(display_, True);
    }
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    int fd() const { return ConnectionNumber(display_); }

    // Takes in every event that has arrived, so that a wait on fd() after it sleeps only until the
    // next one; true once the icon has been embedded.
    bool embedded() {
        while (!embedded_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify) {
                XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
                lookAt(event.xcreatewindow.window);
            } else if (event.type == PropertyNotify && event.xproperty.atom == wmClass_) {
                lookAt(event.xproperty.window);
            } else if (event.type == ReparentNotify && icons_.contains(event.xreparent.window)) {
                embedded_ = belowTrayHost(event.xreparent.parent);
            }
        }
        return embedded_;
    }

  private:
    // A window may be named, or moved, before the events about it are asked for: where it sits
    // now is read once it is known to be ours.
    void lookAt(Window window) {
        if (icons_.contains(window) || !hasClass(display_, window, "Tellwick")) return;
        icons_.insert(window);
        embedded_ = belowTrayHost(parentOf(window));
    }
    Window parentOf(Window window) {
        Window root, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        return parent;
    }
    bool belowTrayHost(Window window) {
        for (; window != None && window != root_; window = parentOf(window)) {
            if (hasClass(display_, window, "trayer") || hasClass(display_, window, "Trayer")) return true;
        }
        return false;
    }

    Display* display_;
    Window root_;
    Atom wmClass_;
    std::set<Window> icons_;
    bool embedded_ = false;
};

// From fork to the armed hotkey (the key tap installed, the last step of launch; the tray icon is
// shown before it in launch order). The store opens in the background and is not waited for. The
// tray host's embedding of the icon is reported beside it when it can be seen in time.
void BM_AppStartToTrayAndHotkey(benchmark::State& state) {
    Session session;
    if (!session.display || !trayHost(session.display)) {
        state.SkipWithError("needs an X display with a tray host (run inside run-in-session)");
        return;
    }
    double hotkeyTotal = 0, trayTotal = 0;
    int traysSeen = 0;
    for (auto _ : state) {
        TrayWatch watch(session.display);
        RunningApp app(session.runtime);
        std::optional<Clock::time_point> hotkey, tray;
        // Sleeps on the program's log and the X connection together: each moment is taken when
        // what shows it arrives, with no polling beside the launch.
        const auto waitFor = [&](const std::function<bool()>& done, Clock::time_point deadline) {
            bool logOpen = true;
            while (true) {
                if (!hotkey && app.logged("Event tap installed")) hotkey = Clock::now();
                if (!tray && watch.embedded()) tray = Clock::now();
                if (done()) return true;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0 || (!logOpen && !hotkey)) return false;
                pollfd fds[2] = {{tray ? -1 : watch.fd(), POLLIN, 0},
                                 {logOpen && !hotkey ? app.logFd() : -1, POLLIN, 0}};
                if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
                // What came with the hang-up is still read at the top.
                logOpen = logOpen && !(fds[1].revents & (POLLHUP | POLLERR));
            }
        };
        const bool armed = waitFor([&] { return hotkey.has_value(); }, app.started() + 10s);
        if (!armed) {
            int status = 0;
            const bool ended = waitpid(app.pid(), &status, WNOHANG) == app.pid();
            state.SkipWithError(ended ? "the program ended during launch" : "no armed hotkey within 10 s");
            return;
        }
        waitFor([&] { return tray.has_value(); }, *hotkey + 1s);
        const auto ms = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - app.started()).count();
        };
        hotkeyTotal += ms(*hotkey);
        if (tray) {
            trayTotal += ms(*tray);
            ++traysSeen;
        }
        state.SetIterationTime(ms(*hotkey) / 1000.0);
    }
    state.counters["hotkey_ms"] = hotkeyTotal / static_cast<double>(state.iterations());
    if (traysSeen > 0) state.counters["tray_embedded_ms"] = trayTotal / traysSeen;
}
BENCHMARK(BM_AppStartToTrayAndHotkey)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A program run to its end with the runtime folder and sound server of RunningApp: how long from
// fork to exit, its exit status and what it wrote.
struct Finished {
    double ms = 0;
    int status = -1;
    std::string output;
};

std::optional<Finished> runToEnd(const std::vector<std::string>& argv, const std::string& runtimeFolder) {
    const Spawned spawned = spawnInSession(argv, runtimeFolder, true);
    if (spawned.output < 0) return std::nullopt;
    Finished finished;
    char buffer[4096];
    ssize_t n;
    while ((n = read(spawned.output, buffer, sizeof buffer)) > 0)
        finished.output.append(buffer, static_cast<std::size_t>(n));
    close(spawned.output);
    if (spawned.pid < 0 || waitpid(spawned.pid, &finished.status, 0) != spawned.pid) return std::nullopt;
    finished.ms = std::chrono::duration<double, std::milli>(Clock::now() - spawned.started).count();
    return finished;
}

// scripts/run of the checkout whose build/default made the program under measure, if it did.
std::optional<std::string> checkoutRunScript() {
    const std::string app = TELLWICK_APP;
    const std::string tail = "/build/default/src/app/qt/tellwick";
    if (app.size() <= tail.size() || app.compare(app.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string script = app.substr(0, app.size() - tail.size()) + "/scripts/run";
    if (access(script.c_str(), X_OK) != 0) return std::nullopt;
    return script;
}

// A start that only hands over to the running copy, against a start of that copy, in one run.
//   start_ms:            fork of `tellwick` to its log line "Event tap installed" (the hotkey armed)
//                        as this process reads it, polled every millisecond;
//   handover_ms:         fork of a second `tellwick` to its exit, status 0, having printed
//                        "already running" (the front hands over; no library of the program loads);
//   run_handover_ms:     the same for `scripts/run`, when this build is the checkout's build/default
//                        (the script finds the running copy and executes `tellwick`);
//   program_handover_ms: the same for the program proper, libexec/tellwick, which hands over only
//                        after loading all its libraries: what every hand-over cost before the front.
// Each *_ratio is that hand-over's mean over start_ms. The running copy has finished launching
// (store open, tray icon shown) before the later starts come.
void BM_AppHandOverVersusStart(benchmark::State& state) {
    Session session;
    if (!session.display || !trayHost(session.display)) {
        state.SkipWithError("needs an X display with a tray host (run inside run-in-session)");
        return;
    }
    const auto script = checkoutRunScript();
    const std::string program = std::filesystem::path(TELLWICK_APP).parent_path() / "libexec" / "tellwick";
    double startTotal = 0, handOverTotal = 0, runTotal = 0, programTotal = 0;
    for (auto _ : state) {
        TrayWatch tray(session.display);
        RunningApp app(session.runtime);
        if (!waitUntil1ms([&] { return app.logged("Event tap installed"); }, 10s)) {
            state.SkipWithError("no armed hotkey within 10 s");
            return;
        }
        startTotal += std::chrono::duration<double, std::milli>(Clock::now() - app.started()).count();
        // A later start comes to a copy sitting in the tray, not to one still opening its store.
        if (!waitUntil1ms([&] { return app.logged("LocalStore opened + migrated") && tray.embedded(); },
                          10s)) {
            state.SkipWithError("the program did not finish launching");
            return;
        }
        const auto handedOver = [](const std::optional<Finished>& run) {
            return run && WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0 &&
                   run->output.find("already running") != std::string::npos;
        };
        const auto second = runToEnd({TELLWICK_APP}, session.runtime);
        if (!handedOver(second)) {
            state.SkipWithError(
                ("a second tellwick did not hand over: " + (second ? second->output : "")).c_str());
            return;
        }
        handOverTotal += second->ms;
        state.SetIterationTime(second->ms / 1000.0);
        if (script) {
            const auto viaScript = runToEnd({*script}, session.runtime);
            if (!handedOver(viaScript)) {
                state.SkipWithError(
                    ("a second scripts/run did not hand over: " + (viaScript ? viaScript->output : ""))
                        .c_str());
                return;
            }
            runTotal += viaScript->ms;
        }
        const auto direct = runToEnd({program}, session.runtime);
        if (!handedOver(direct)) {
            state.SkipWithError(
                ("the program proper did not hand over: " + (direct ? direct->output : "")).c_str());
            return;
        }
        programTotal += direct->ms;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["start_ms"] = startTotal / iterations;
    state.counters["handover_ms"] = handOverTotal / iterations;
    state.counters["handover_ratio"] = handOverTotal / startTotal;
    state.counters["program_handover_ms"] = programTotal / iterations;
    state.counters["program_handover_ratio"] = programTotal / startTotal;
    if (script) {
        state.counters["run_handover_ms"] = runTotal / iterations;
        state.counters["run_handover_ratio"] = runTotal / startTotal;
    }
}
BENCHMARK(BM_AppHandOverVersusStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

long statusField(const std::string& file, const std::string& field) {
    std::ifstream status(file);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return 0;
}

// Context switches of the whole process over `window`, its threads looked at every 20 ms.
long processSwitchesOver(pid_t pid, std::chrono::milliseconds window) {
    const auto switches = [](const std::filesystem::path& task) -> std::optional<double> {
        const auto status = (task / "status").string();
        return static_cast<double>(statusField(status, "voluntary_ctxt_switches:") +
                                   statusField(status, "nonvoluntary_ctxt_switches:"));
    };
    double total = 0;
    for (const auto& [tid, grown] : tellwick::bench::growthOver(pid, window, 20ms, switches))
        total += grown.value;
    return static_cast<long>(total);
}

// Accessibility on for the session's bus while it lives, as on a desktop where Tellwick has all
// it needs; put back as it was.
class AccessibilityOn {
  public:
    AccessibilityOn() : before_(property()) { set("true"); }
    ~AccessibilityOn() { set(before_ == "b false" ? "false" : "true"); }
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;
    bool on() const { return property() == "b true"; }

  private:
    static constexpr const char* kStatus = "org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled";
    static std::string property() {
        std::string out;
        if (FILE* pipe =
                popen((std::string("busctl --user get-property ") + kStatus + " 2>/dev/null").c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    static void set(const char* value) {
        const std::string command = std::string("busctl --user set-property ") + kStatus + " b " + value;
        [[maybe_unused]] const int status = std::system(command.c_str());
    }
    std::string before_;
};

// Resident memory after launch and wake-ups per second of the whole process over 10 idle seconds:
// the app as it sits in the tray, with no window open. Every permission is granted (the session's
// accessibility switch turned on for the run, its sound server's microphone reachable), so launch
// opens no onboarding window.
void BM_AppIdle(benchmark::State& state) {
    Session session;
    if (!session.display) {
        state.SkipWithError("needs an X display (run inside run-in-session)");
        return;
    }
    AccessibilityOn accessibility;
    if (!accessibility.on()) {
        state.SkipWithError("the session's accessibility switch could not be turned on");
        return;
    }
    for (auto _ : state) {
        RunningApp app(session.runtime);
        if (!waitUntil1ms([&] { return app.logged("LocalStore opened + migrated"); }, 10s)) {
            state.SkipWithError("the program did not finish launching");
            return;
        }
        std::this_thread::sleep_for(2s);
        if (app.logged("onboarding: presenting")) {
            state.SkipWithError("a permission is missing and the onboarding window opened");
            return;
        }
        const std::string status = "/proc/" + std::to_string(app.pid()) + "/status";
        state.counters["rss_MB"] = static_cast<double>(statusField(status, "VmRSS:")) / 1024.0;
        state.counters["threads"] = static_cast<double>(statusField(status, "Threads:"));
        state.counters["wakeups_per_s"] = static_cast<double>(processSwitchesOver(app.pid(), 10s)) / 10.0;
    }
}
BENCHMARK(BM_AppIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
