#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "cleanup/CleanupClient.h"
#include "foundation/AccessTokenProvider.h"
#include "foundation/SessionThreads.h"
#include "net/HttpTransport.h"

namespace tellwick {

// The cleanup client over HTTP: one POST per call, its server-sent events read line by line as
// they arrive, each call on its own thread. A line over 1 MiB ends the stream with an error, so a
// peer that never sends a line end cannot make the client hold its bytes.
class CurlCleanupClient final : public CleanupClient {
  public:
    // `idleTimeout`: the transfer fails when no byte moves for this long.
    CurlCleanupClient(std::string url, AccessTokenProvider& tokenProvider,
                      std::shared_ptr<HttpTransport> transport,
                      std::chrono::milliseconds idleTimeout = std::chrono::milliseconds{30000});
    // Cancels every call still running and waits for its thread.
    ~CurlCleanupClient() override;
    CurlCleanupClient(const CurlCleanupClient&) = delete;
    CurlCleanupClient& operator=(const CurlCleanupClient&) = delete;

    void stream(const CleanupRequestBody& body, CleanupSink sink, std::stop_token stop) override;

    HttpRequest makeRequest(const CleanupRequestBody& body, const std::string& token) const;

  private:
    void run(const CleanupRequestBody& body, const CleanupSink& sink, std::stop_token stop);
    // `token` is the request's access token, replaced wherever a server message quotes it.
    void readEvents(const HttpRequest& request, std::string_view token, const CleanupSink& sink,
                    std::stop_token stop);

    const std::string url_;
    AccessTokenProvider& tokenProvider_;
    const std::shared_ptr<HttpTransport> transport_;
    const std::chrono::milliseconds idleTimeout_;

    // Last: its threads use everything above.
    SessionThreads calls_{{.name = "tellwick-cleanup"}};
};

}  // namespace tellwick
