/*
 * Measures how fast a Channel of strings carries events from one producer thread to the reading
 * thread, at 1,000 and 100,000 events per iteration.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "foundation/Channel.h"

namespace {

// Hand-off cost of one event from a producer thread to the consumer.
void BM_ChannelHandOff(benchmark::State& state) {
    for (auto _ : state) {
        auto [tx, rx] = tellwick::Channel<std::string>::make();
        std::jthread producer([tx = tx, n = state.range(0)] {
            for (int64_t i = 0; i < n; ++i) tx.send("token");
            // The reading loop below ends only once the stream is finished.
            tx.finish();
        });
        int64_t received = 0;
        while (rx.next()) ++received;
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChannelHandOff)->Arg(1000)->Arg(100000);

}  // namespace
