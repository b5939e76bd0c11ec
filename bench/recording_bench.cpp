// What recording costs the whole program: the real `tellwick`, signed in against the local
// stand-in service, holds the hotkey over ten seconds of speech played into the session's virtual
// microphone with the indicator showing, and the CPU time of each of its threads over those seconds
// is read from /proc. `parecord` on the same source is measured beside it as the floor. Runs inside
// a desktop session (tests/desktop/run-in-session), which provides the display, the sound server
// with its "fakemic" source fed through "vsink" and the keyring.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ThreadFigures.h"
#include "support/ChildProcess.h"
#include "support/Polling.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using tellwick::testing::ChildProcess;
using tellwick::testing::readFile;
using tellwick::testing::waitUntil;

constexpr auto recordingWindow = 10s;

// A program running for the length of the measurement, its output in a file; ended with SIGTERM
// (SIGKILL when that is not enough) when it goes out of scope.
class Background {
  public:
    Background(std::vector<std::string> argv, const fs::path& output, std::vector<std::string> env = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!waitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

// CPU seconds each thread spent over `window`, summed by thread name, and "*" for them all. Each
// thread's time on a CPU comes from the scheduler's own count (nanoseconds; the stat file's clock
// ticks are too coarse for a thread that wakes a dozen times a second).
std::map<std::string, double> threadSecondsOver(pid_t pid, std::chrono::milliseconds window) {
    const auto cpuSeconds = [](const fs::path& task) -> std::optional<double> {
        std::istringstream schedstat(readFile(task / "schedstat"));
        double nanoseconds = 0;
        if (!(schedstat >> nanoseconds)) return std::nullopt;
        return nanoseconds / 1e9;
    };
    std::map<std::string, double> byName;
    for (const auto& [tid, spent] : tellwick::bench::growthOver(pid, window, 100ms, cpuSeconds)) {
        byName[spent.name] += spent.value;
        byName["*"] += spent.value;
    }
    return byName;
}

// The stand-in service with a signed-in session in the keyring, a speech file and the app's
// preferences pointing at the service: what a person who signed in on an earlier run has.
class Desk {
  public:
    Desk() {
        char folder[] = "/tmp/tellwick-recording-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        work_ = folder;
        std::ofstream(work_ / "script.json") << "{}";
        standIn_.emplace(std::vector<std::string>{TELLWICK_STAND_IN, "--port", "0", "--ca-file", ca(),
                                                  "--code-file", (work_ / "code").string(), "--state-file",
                                                  (work_ / "state.json").string(), "--script",
                                                  (work_ / "script.json").string(), "--journal",
                                                  (work_ / "journal.jsonl").string()},
                         work_ / "stand-in.log");
        if (!waitUntil([&] { return !hostPort().empty(); }, 15s)) {
            failure_ = "the stand-in service did not start";
            return;
        }
        if (!seedSession()) return;
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (!config) {
            failure_ = "no XDG_CONFIG_HOME (run inside run-in-session)";
            return;
        }
        fs::create_directories(fs::path(config) / "tellwick");
        std::ofstream(fs::path(config) / "tellwick" / "defaults.json")
            << R"({"proxyHost": ")" << hostPort() << R"(", "authHost": ")" << hostPort()
            << R"(", "trustedCAFile": ")" << ca() << "\"}";
        speech_ = work_ / "speech.wav";
        ChildProcess speak({"espeak-ng", "-s", "120", "-w", speech_.string(),
                            "Recording costs the program some time on each thread. We speak for long enough "
                            "that the indicator shows the level of this voice for a good while, and the "
                            "meter moves with every word that is spoken into the virtual microphone here, "
                            "until the key is let go again at the very end of it all."});
        if (!speak.outputAtExit(30s) || !fs::exists(speech_)) failure_ = "espeak-ng made no speech";
    }
    ~Desk() {
        standIn_.reset();
        std::error_code ignored;
        if (!work_.empty()) fs::remove_all(work_, ignored);
    }

    const std::optional<std::string>& failure() const { return failure_; }
    const fs::path& work() const { return work_; }
    const fs::path& speech() const { return speech_; }

  private:
    std::string ca() const { return (work_ / "ca.pem").string(); }

    std::string hostPort() const {
        std::smatch match;
        const std::string state = readFile(work_ / "state.json");
        static const std::regex field(R"re("hostPort"\s*:\s*"([^"]+)")re");
        return std::regex_search(state, match, field) ? match[1].str() : std::string();
    }

    std::optional<std::string> post(const std::string& path, const std::string& body) {
        ChildProcess curl({"curl", "-sS", "--cacert", ca(), "-H", "Content-Type: application/json", "-H",
                           "apikey: bench", "--data", body, "https://" + hostPort() + "/auth/v1/" + path});
        return curl.outputAtExit(15s);
    }

    // Signs in against the stand-in's own endpoints and puts the session into the keyring where the
    // app keeps it. The tokens go only to the keyring, through secret-tool's standard input.
    bool seedSession() {
        const std::string email = R"("email": "bench@example.com")";
        if (!post("otp", "{" + email + "}")) {
            failure_ = "the stand-in refused the sign-in code request";
            return false;
        }
        std::string code;
        waitUntil(
            [&] {
                code = readFile(work_ / "code");
                while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back())))
                    code.pop_back();
                return !code.empty();
            },
            10s);
        const auto tokens = post("verify", "{" + email + R"(, "token": ")" + code + R"(", "type": "email"})");
        const auto field = [&](const char* name) {
            std::smatch match;
            const std::regex pattern(std::string("\"") + name + R"re("\s*:\s*"?([^",}]+))re");
            return tokens && std::regex_search(*tokens, match, pattern) ? match[1].str() : std::string();
        };
        const std::string access = field("access_token"), refresh = field("refresh_token");
        const std::string expiresIn = field("expires_in");
        if (access.empty() || refresh.empty() || expiresIn.empty()) {
            failure_ = "the stand-in issued no session";
            return false;
        }
        // The keyring's session keeps its expiry in seconds since 2001-01-01.
        const double expiresAt = static_cast<double>(std::time(nullptr)) - 978307200 + std::stod(expiresIn);
        const std::string session = R"({"accessToken": ")" + access + R"(", "refreshToken": ")" + refresh +
                                    R"(", "expiresAt": )" + std::to_string(expiresAt) + ", " + email + "}";
        FILE* store = popen(
            "secret-tool store --label=Tellwick service com.tellwick.Tellwick.auth account session "
            "xdg:schema com.tellwick.Tellwick.auth",
            "w");
        if (!store) {
            failure_ = "secret-tool could not start";
            return false;
        }
        std::fwrite(session.data(), 1, session.size(), store);
        if (pclose(store) != 0) {
            failure_ = "secret-tool could not store the session";
            return false;
        }
        return true;
    }

    fs::path work_;
    fs::path speech_;
    std::optional<Background> standIn_;
    std::optional<std::string> failure_;
};

bool xte(const std::string& command) {
    ChildProcess tool({"xte", command});
    return tool.outputAtExit(10s).has_value();
}

// The session both measurements run in; nothing (and the benchmark skipped) outside one.
std::unique_ptr<Desk> openDesk(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("TELLWICK_SESSION_ROOT")) {
        state.SkipWithError("needs a desktop session (run inside tests/desktop/run-in-session)");
        return nullptr;
    }
    auto desk = std::make_unique<Desk>();
    if (desk->failure()) {
        state.SkipWithError(desk->failure()->c_str());
        return nullptr;
    }
    return desk;
}

// CPU of each thread of the program while it records; the counters are CPU seconds per thread
// name over the ten seconds ("cpu_s:<thread>", the main thread as "main", unnamed threads under the
// program's name "tellwick"), the whole process's ("cpu_s") and that as a share of one core
// ("core_pct").
void BM_AppRecordingCost(benchmark::State& state) {
    const auto opened = openDesk(state);
    if (!opened) return;
    Desk& desk = *opened;
    for (auto _ : state) {
        const fs::path log = desk.work() / "tellwick.log";
        // What a desktop with assistive technologies on does before the program starts; without it
        // the program would open its setup window and poll the permissions beside the recording.
        ChildProcess accessibility({"busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Status", "IsEnabled", "b", "true"});
        accessibility.outputAtExit(10s);
        Background app({TELLWICK_APP}, log, {"QT_QPA_PLATFORM=xcb"});
        const auto logged = [&](const std::string& text) {
            return readFile(log).find(text) != std::string::npos;
        };
        if (!waitUntil([&] { return logged("auth restored session") && logged("Event tap installed"); },
                       20s)) {
            state.SkipWithError("the program did not come up signed in with its hotkey armed");
            return;
        }
        if (logged("onboarding: presenting")) {
            state.SkipWithError("the program asked for permissions; its setup window would be measured too");
            return;
        }
        std::this_thread::sleep_for(1s);  // launch work still settling is not recording's
        Background speech({"paplay", "--device=vsink", desk.speech().string()}, desk.work() / "paplay.log");
        xte("keydown Super_R");
        const bool recording = waitUntil([&] { return logged("Mic capture started"); }, 10s);
        if (!recording || !logged("Indicator -> recording")) {
            xte("keyup Super_R");
            state.SkipWithError("the held hotkey started no recording");
            return;
        }
        std::this_thread::sleep_for(500ms);  // the recognizer's connection is made by now
        auto threads = threadSecondsOver(app.pid(), recordingWindow);
        const double total = threads["*"];
        threads.erase("*");
        xte("keyup Super_R");
        const double window = std::chrono::duration<double>(recordingWindow).count();
        for (const auto& [name, seconds] : threads) state.counters["cpu_s:" + name] = seconds;
        state.counters["cpu_s"] = total;
        state.counters["core_pct"] = 100.0 * total / window;
        state.SetIterationTime(window);
        if (!app.running()) {
            state.SkipWithError("the program ended while recording");
            return;
        }
    }
}
BENCHMARK(BM_AppRecordingCost)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The floor: `parecord` recording the same source in the app's format over the same ten seconds,
// at the app's latency (it asks the server for fragments of about 85 ms; parecord's default is
// far shorter, and so far more wake-ups).
void BM_ParecordRecordingCost(benchmark::State& state) {
    const auto opened = openDesk(state);
    if (!opened) return;
    Desk& desk = *opened;
    for (auto _ : state) {
        Background speech({"paplay", "--device=vsink", desk.speech().string()}, desk.work() / "paplay.log");
        Background record({"parecord", "--device=fakemic", "--rate=16000", "--channels=1", "--format=s16le",
                           "--latency-msec=85", "--file-format=wav", (desk.work() / "parecord.wav").string()},
                          desk.work() / "parecord.log");
        std::this_thread::sleep_for(500ms);
        const double total = threadSecondsOver(record.pid(), recordingWindow)["*"];
        const double window = std::chrono::duration<double>(recordingWindow).count();
        state.counters["cpu_s"] = total;
        state.counters["core_pct"] = 100.0 * total / window;
        state.SetIterationTime(window);
    }
}
BENCHMARK(BM_ParecordRecordingCost)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
