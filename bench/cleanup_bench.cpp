/*
 * Times the cleanup stream path. A server-sent-event body is cut into fixed-size pieces, fed to a
 * line reader, parsed line by line, and each complete event is dispatched to a sink, using 16-byte
 * and 16 KiB pieces.
 */
#include <benchmark/benchmark.h>

#include "cleanup/LineReader.h"
#include "cleanup/SSEEventHandling.h"
#include "cleanup/SSEParser.h"

namespace {

using namespace tellwick;

std::string tokenStream(std::size_t tokens) {
    std::string body;
    // Each token event carries a non-ASCII character, so multibyte text runs through the reader
    // and the parser.
    for (std::size_t i = 0; i < tokens; ++i) body += "event: token\ndata: {\"text\":\"word\u4e2d \"}\n\n";
    body += "event: done\ndata: {\"version\":\"bench\"}\n\n";
    return body;
}

// Bytes of an event stream through the line reader, the parser and the dispatch, in the network's
// typical piece size.
void BM_SSEStreamParsing(benchmark::State& state) {
    const std::string body = tokenStream(10000);
    const auto pieceSize = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::size_t delivered = 0;
        const CleanupSink events{[&](CleanupEvent) { ++delivered; }, [] {}};
        LineReader lines;
        SSEParser parser;
        std::string accumulated;
        const LineReader::OnLine onLine = [&](const std::string& line) {
            // A true result from handleSSEEvent becomes false here, which the feed loop below
            // takes as the signal to stop.
            if (auto event = parser.consume(line)) return !handleSSEEvent(*event, accumulated, events);
            return true;
        };
        for (std::size_t at = 0; at < body.size(); at += pieceSize) {
            if (!lines.feed(std::string_view(body).substr(at, pieceSize), onLine)) break;
        }
        benchmark::DoNotOptimize(accumulated);
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    // 10,000 token events plus the final done event.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10001));
}
BENCHMARK(BM_SSEStreamParsing)->Arg(16)->Arg(16384);

}  // namespace
