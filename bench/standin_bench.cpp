// The stand-in service's memory over a long run: `scripts/run` keeps it up for as long as the app
// runs, so what it holds must not grow with every dictation. The real `stand-in-service` program
// is started on its own; each dictation is one recognition session (start, a second of audio in
// 20 ms chunks, end, its final and done) and one cleanup stream of the transcript, with the app's
// own clients. Its resident memory is read from /proc after a warm-up and after the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cleanup/linux/CurlCleanupClient.h"
#include "net/linux/CurlHttpTransport.h"
#include "recognition/ProxyWebSocketASR.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "support/CleanupStreamReader.h"
#include "support/FakeAccessTokenProvider.h"
#include "support/Polling.h"

namespace {

using namespace tellwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

long residentKilobytes(pid_t pid) {
    const std::string status = testing::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The stand-in on a free port, its state file read once it listens; stopped with SIGTERM.
class StandIn {
  public:
    StandIn() {
        char folder[] = "/tmp/tellwick-standin-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string ca = (folder_ / "ca.pem").string();
            const std::string state = (folder_ / "state.json").string();
            execl(TELLWICK_STAND_IN, TELLWICK_STAND_IN, "--ca-file", ca.c_str(), "--state-file",
                  state.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        testing::waitUntil([&] { return fs::exists(folder_ / "state.json"); }, 15s);
        const auto state = nlohmann::json::parse(testing::readFile(folder_ / "state.json"), nullptr, false);
        if (state.is_object()) hostPort_ = state.value("hostPort", "");
    }
    ~StandIn() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool ready() const { return !hostPort_.empty(); }
    pid_t pid() const { return pid_; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://" + hostPort_ + path;
    }
    std::string caFile() const { return (folder_ / "ca.pem").string(); }

  private:
    fs::path folder_;
    pid_t pid_ = -1;
    std::string hostPort_;
};

// Collects one recognition session's final text and tells when it is over: at its done or its
// error, never at a final, which the done still follows. A session that ends in an error (or not
// within 10 s) gives no text.
class SessionEnd {
  public:
    void operator()(ASREvent event) {
        std::lock_guard lock(mutex_);
        if (event.session < session_) return;
        if (const auto* final = std::get_if<ASREvent::Final>(&event.value)) text_ += final->text;
        if (std::holds_alternative<ASREvent::Error>(event.value)) failed_ = true;
        over_ = over_ || std::holds_alternative<ASREvent::Done>(event.value) ||
                std::holds_alternative<ASREvent::Error>(event.value);
        changed_.notify_all();
    }
    // From here on, what an earlier session still delivers is not this dictation's.
    void expect(std::uint64_t session) {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    std::optional<std::string> await() {
        std::unique_lock lock(mutex_);
        const bool ended = changed_.wait_for(lock, 10s, [&] { return over_; });
        std::optional<std::string> text = ended && !failed_ ? std::optional(std::move(text_)) : std::nullopt;
        text_.clear();
        over_ = failed_ = false;
        return text;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t session_ = 0;
    std::string text_;
    bool over_ = false;
    bool failed_ = false;
};

void BM_StandInMemoryOverDictations(benchmark::State& state) {
    StandIn standIn;
    if (!standIn.ready()) {
        state.SkipWithError("the stand-in service did not start");
        return;
    }
    testing::FakeAccessTokenProvider tokens("bench-token");
    BeastWebSocketConnector::Options options;
    options.trust = TlsTrust::onlyAuthorityIn(standIn.caFile());
    SessionEnd end;
    ProxyWebSocketASR recognition(standIn.url("wss", "/v1/asr/stream"), tokens,
                                  std::make_shared<BeastWebSocketConnector>(options),
                                  ProxyWebSocketASR::Callbacks{std::ref(end)});
    CurlCleanupClient cleanup(
        standIn.url("https", "/v1/cleanup"), tokens,
        std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(standIn.caFile())));
    const std::string chunk(640, '\x10');  // 20 ms of audio
    std::int64_t failed = 0;
    const auto dictate = [&] {
        end.expect(recognition.start({"en"}, {"Tellwick"}));
        for (int i = 0; i < 50; ++i) recognition.sendAudio(chunk);
        recognition.sendVoiced();
        recognition.finishAudio();
        const auto transcript = end.await();
        if (!transcript || transcript->empty()) {
            ++failed;
            return;
        }
        auto events = testing::readStream(cleanup, CleanupRequestBody(*transcript, {}));
        bool done = false;
        while (auto event = events.next())
            done = done || std::holds_alternative<CleanupEvent::Done>(event->value);
        if (!done) ++failed;
    };
    const auto dictations = state.range(0);
    for (int i = 0; i < 20; ++i) dictate();  // the service's first allocations and caches
    const long before = residentKilobytes(standIn.pid());
    for (auto _ : state) {
        for (std::int64_t i = 0; i < dictations; ++i) dictate();
    }
    const long after = residentKilobytes(standIn.pid());
    state.counters["rss_before_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["rss_after_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["growth_kB_per_dictation"] =
        static_cast<double>(after - before) / static_cast<double>(dictations * state.iterations());
    state.counters["failed_dictations"] = static_cast<double>(failed);
}
BENCHMARK(BM_StandInMemoryOverDictations)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
