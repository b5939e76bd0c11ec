#pragma once

#include <stop_token>
#include <utility>

#include "cleanup/CleanupClient.h"
#include "foundation/Channel.h"

namespace tellwick::testing {

// Starts a stream whose events a test reads in turn, waiting for each. Cancelling or destroying
// the receiver cancels the request, as a consumer going away does.
inline Channel<CleanupEvent>::Receiver readStream(CleanupClient& client, const CleanupRequestBody& body) {
    auto [sender, receiver] = Channel<CleanupEvent>::make();
    std::stop_source stop;
    sender.onTermination([stop]() mutable { stop.request_stop(); });
    client.stream(body,
                  CleanupSink{[sender](CleanupEvent event) { sender.send(std::move(event)); },
                              [sender] { sender.finish(); }},
                  stop.get_token());
    return std::move(receiver);
}

}  // namespace tellwick::testing
