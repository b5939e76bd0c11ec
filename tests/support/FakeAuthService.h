#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/LoopbackServer.h"

namespace tellwick::testing {

// A stand-in for the hosted authentication service on 127.0.0.1 (TLS from the test authority).
// Each path answers as scripted; every request is recorded by the server's journal.
class FakeAuthService {
  public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
        std::chrono::milliseconds delay{0};  // before the answer
        bool drop = false;                   // reset the connection instead of answering
    };

    explicit FakeAuthService(Security security = Security::tls);
    ~FakeAuthService();
    FakeAuthService(const FakeAuthService&) = delete;
    FakeAuthService& operator=(const FakeAuthService&) = delete;

    // Every later request to this path (query excluded, e.g. "/auth/v1/token") gets the answer.
    // Paths never scripted answer 404 with "{}".
    void answer(const std::string& path, Answer answer);
    // Requests to the path wait (recorded) until release().
    void hold(const std::string& path);
    void release(const std::string& path);

    // "https://127.0.0.1:<port>" followed by the prefix.
    std::string baseURL(std::string_view prefix = "") const;
    static const std::string& caFile();

    std::vector<ReceivedRequest> requests() const;
    std::size_t count(std::string_view path) const;
    bool waitForCount(std::string_view path, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) const;

    // A token response as the service sends it; no "user" member when `email` is nothing.
    static std::string tokenResponse(const std::string& accessToken, const std::string& refreshToken,
                                     long expiresIn, const std::optional<std::string>& email);

  private:
    void handle(Exchange& exchange);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Answer, std::less<>> answers_;
    std::set<std::string, std::less<>> held_;
    bool stopping_ = false;
    // Last: its connection threads use the members above until it is gone.
    LoopbackServer server_;
};

}  // namespace tellwick::testing
