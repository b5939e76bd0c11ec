// What the trust of a TLS client costs before its first byte: a wss:// connect and an HTTPS
// request against a loopback server, with the system's authorities, each with a trust loaded for
// it alone (Arg 0) and with the one its client keeps for every later connection (Arg 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "ProcessCpu.h"
#include "net/linux/CurlHttpTransport.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace {

using namespace tellwick;
using bench::processCpuSeconds;

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The system's own bundle with the test authority added, as OpenSSL's default file: loading it
// costs what loading the system's authorities costs, and the loopback server is trusted.
class SystemAuthoritiesWithTheTestOne {
  public:
    SystemAuthoritiesWithTheTestOne() {
        std::ofstream(bundle_) << contentsOf("/etc/ssl/certs/ca-certificates.crt")
                               << contentsOf(testing::LoopbackServer::caFile());
    }
    std::size_t bundleBytes() const { return static_cast<std::size_t>(std::filesystem::file_size(bundle_)); }

  private:
    testing::TempFolder folder_;
    std::filesystem::path bundle_ = folder_ / "ca-certificates.crt";
    testing::ScopedEnv defaultFile_{"SSL_CERT_FILE", bundle_.string()};
};

// Times `once` per iteration on the wall clock; reports the process's CPU per iteration,
// the loopback server's share of the handshake included.
template <typename Once>
void timeEach(benchmark::State& state, Once once) {
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto before = std::chrono::steady_clock::now();
        const bool ok = once();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        cpu += processCpuSeconds() - cpuBefore;
        if (!ok) {
            state.SkipWithError("the connection failed");
            return;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_WssConnectWithTheSystemsAuthorities(benchmark::State& state) {
    const SystemAuthoritiesWithTheTestOne authorities;
    state.counters["bundle_kb"] = static_cast<double>(authorities.bundleBytes()) / 1024;
    testing::LoopbackServer server([](testing::Exchange& exchange) {
        if (auto* peer = exchange.acceptWebSocket({})) {
            while (peer->read()) {
            }
        }
    });
    const auto url = server.webSocketUrl("/v1/asr/stream");
    const bool shared = state.range(0) == 1;
    auto kept = std::make_shared<BeastWebSocketConnector>();
    if (shared) (void)kept->connect(url, {});  // the program's first connect made its context
    std::shared_ptr<WebSocketConnection> last;
    timeEach(state, [&] {
        if (last) {
            last->close(1000);
            last->awaitClosed();
        }
        auto connector = shared ? kept : std::make_shared<BeastWebSocketConnector>();
        auto opened = connector->connect(url, {});
        auto* connection = std::get_if<std::shared_ptr<WebSocketConnection>>(&opened);
        if (connection == nullptr) return false;
        last = *connection;
        return true;
    });
}
BENCHMARK(BM_WssConnectWithTheSystemsAuthorities)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

void BM_HttpsRequestWithTheSystemsAuthorities(benchmark::State& state) {
    const SystemAuthoritiesWithTheTestOne authorities;
    testing::LoopbackServer server([](testing::Exchange& exchange) { exchange.respond(200, {}, "ok"); });
    HttpRequest request;
    request.url = server.url("/v1/cleanup");
    request.method = "GET";
    const bool shared = state.range(0) == 1;
    CurlHttpTransport kept;
    if (shared) (void)kept.fetch(request, {});
    timeEach(state, [&] {
        CurlHttpTransport transport = shared ? kept : CurlHttpTransport{};
        return std::holds_alternative<HttpResponse>(transport.fetch(request, {}));
    });
}
BENCHMARK(BM_HttpsRequestWithTheSystemsAuthorities)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace
