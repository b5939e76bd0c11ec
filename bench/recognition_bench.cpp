#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "ProcessCpu.h"
#include "recognition/ProxyWebSocketASR.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "support/LoopbackServer.h"

namespace {

using namespace tellwick;
using bench::processCpuSeconds;
using namespace std::chrono_literals;

// Reports the CPU time of all threads per chunk, and what that is as a share of one core when
// chunks arrive every 20 ms (50 a second).
void reportCpuPerChunk(benchmark::State& state, double cpuSeconds, std::int64_t chunks) {
    const double perChunk = cpuSeconds / static_cast<double>(chunks);
    state.counters["cpu_us_per_chunk"] = perChunk * 1e6;
    state.counters["core_pct_at_50_per_s"] = perChunk * 50 * 100;
}

// Sends one chunk of range(0) bytes per iteration, waits until `drained(count)` holds, and reports
// the CPU time of all threads per chunk.
template <typename Drained>
void streamChunks(benchmark::State& state, ProxyWebSocketASR& client, Drained drained) {
    client.start({"en"}, {});
    const std::string chunk(static_cast<std::size_t>(state.range(0)), '\x01');
    std::int64_t sent = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        client.sendAudio(chunk);
        ++sent;
    }
    drained(sent);
    reportCpuPerChunk(state, processCpuSeconds() - cpuBefore, sent);
    state.SetItemsProcessed(sent);
}

class FixedToken final : public AccessTokenProvider {
  public:
    std::string accessToken(std::stop_token) override { return "bench-token"; }
};

// Accepts everything at once; counts binary frames and wakes whoever waits for a count.
class CountingConnection final : public WebSocketConnection {
  public:
    std::optional<WebSocketFailure> sendText(std::string_view) override { return std::nullopt; }
    std::optional<WebSocketFailure> sendBinary(std::string_view) override {
        std::lock_guard lock(mutex_);
        ++frames_;
        changed_.notify_all();
        return std::nullopt;
    }
    std::variant<WebSocketMessage, WebSocketFailure> receive() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_; });
        return WebSocketFailure{"bench", 0, "closed", std::nullopt, true};
    }
    void close(std::uint16_t) override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void awaitClosed() override {}
    void waitForFrames(std::int64_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return frames_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t frames_ = 0;
    bool closed_ = false;
};

class OneConnection final : public WebSocketConnector {
  public:
    explicit OneConnection(std::shared_ptr<WebSocketConnection> connection)
        : connection_(std::move(connection)) {}
    std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(const std::string&,
                                                                                 std::stop_token) override {
        return connection_;
    }

  private:
    std::shared_ptr<WebSocketConnection> connection_;
};

// The client's own cost per 20 ms chunk (640 bytes): queueing on the audio thread and the send
// loop's hand-off, with a connection that costs nothing.
void BM_ASRClientPerChunk(benchmark::State& state) {
    FixedToken token;
    auto connection = std::make_shared<CountingConnection>();
    ProxyWebSocketASR client("wss://bench.invalid/v1/asr/stream", token,
                             std::make_shared<OneConnection>(connection), {[](ASREvent) {}});
    streamChunks(state, client, [&](std::int64_t sent) { connection->waitForFrames(sent); });
}
BENCHMARK(BM_ASRClientPerChunk)->Arg(640)->Arg(3200)->UseRealTime();

// The same over a real Beast WebSocket (TLS) to a loopback server that reads every frame: the
// whole path a chunk takes on this machine, client and server both counted.
void BM_ASRClientPerChunkOverLoopbackTls(benchmark::State& state) {
    testing::LoopbackServer server([](testing::Exchange& exchange) {
        if (auto* peer = exchange.acceptWebSocket({})) peer->stall();
    });
    FixedToken token;
    BeastWebSocketConnector::Options options;
    options.trust = TlsTrust::onlyAuthorityIn(testing::LoopbackServer::caFile());
    ProxyWebSocketASR client(server.webSocketUrl("/v1/asr/stream"), token,
                             std::make_shared<BeastWebSocketConnector>(options), {[](ASREvent) {}});
    // Server included: an upper bound of the client's share. The start frame is message 1.
    streamChunks(state, client, [&](std::int64_t sent) {
        server.waitFor(
            [&](const testing::Journal& j) {
                return static_cast<std::int64_t>(j.messages.size()) >= sent + 1;
            },
            60s);
    });
}
BENCHMARK(BM_ASRClientPerChunkOverLoopbackTls)->Arg(640)->UseRealTime();

// From the moment the server writes its done frame to the client's done event.
void BM_ASRDoneLatencyOverLoopbackTls(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point sentAt;
    std::chrono::steady_clock::time_point deliveredAt;
    bool delivered = false;
    const auto security = state.range(0) == 0 ? testing::Security::plain : testing::Security::tls;
    testing::LoopbackServer server(
        [&](testing::Exchange& exchange) {
            auto* peer = exchange.acceptWebSocket({});
            if (peer == nullptr) return;
            while (auto message = peer->read()) {
                if (!message->binary && message->payload == R"({"type":"end"})") break;
            }
            {
                std::lock_guard lock(mutex);
                sentAt = std::chrono::steady_clock::now();
            }
            peer->sendText(R"({"type":"done"})");
        },
        security);
    FixedToken token;
    BeastWebSocketConnector::Options options;
    options.trust = TlsTrust::onlyAuthorityIn(testing::LoopbackServer::caFile());
    ProxyWebSocketASR client(server.webSocketUrl("/v1/asr/stream"), token,
                             std::make_shared<BeastWebSocketConnector>(options), {[&](ASREvent event) {
                                 if (!std::holds_alternative<ASREvent::Done>(event.value)) return;
                                 std::lock_guard lock(mutex);
                                 deliveredAt = std::chrono::steady_clock::now();
                                 delivered = true;
                                 changed.notify_all();
                             }});
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            delivered = false;
        }
        client.start({}, {});
        client.finishAudio();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return delivered; });
        state.SetIterationTime(std::chrono::duration<double>(deliveredAt - sentAt).count());
    }
}
BENCHMARK(BM_ASRDoneLatencyOverLoopbackTls)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
