#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "stand-in-service/StandInJournal.h"
#include "stand-in-service/StandInScript.h"
#include "support/LoopbackServer.h"

namespace tellwick::standin {

// A local stand-in of the dictation service on 127.0.0.1, over TLS from a throwaway certificate
// authority made at start: the authentication endpoints under "/auth/v1/" (any e-mail; the
// one-time code is announced and written to the code file), the recognition WebSocket at
// "/v1/asr/stream" and the cleanup event stream at "/v1/cleanup", all on one port, so one
// "127.0.0.1:<port>" serves as both the proxy host and the auth host.
//
// It cannot recognise speech: after the client's end frame it answers one sentence that says
// how much audio and how many voiced frames it received, then "done"; the cleanup streams the
// transcript back word by word with its first letter capitalised. A script (StandInScript) fixes
// other answers. Access tokens are checked for presence only, so a restarted service still
// accepts a signed-in client; the journal tells tokens it issued from unknown ones.
class StandInService {
  public:
    struct Options {
        std::uint16_t port = 0;  // 0: any free port
        std::optional<std::filesystem::path> codeFile;
        std::optional<std::filesystem::path> journal;
        std::optional<std::filesystem::path> script;
        // Lines for the person at the terminal (the sign-in codes); called from connection threads.
        std::function<void(const std::string&)> say;
    };

    // Throws std::runtime_error (port taken, unreadable script, unwritable journal).
    explicit StandInService(Options options);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    std::uint16_t port() const;
    // "127.0.0.1:<port>": the value of both host preferences.
    std::string hostPort() const;
    // The PEM certificate of the authority that issued the service's certificate.
    static const std::string& authorityPem();

  private:
    struct Session {
        std::string email;
        std::size_t serial = 0;  // "issued-<serial>" in the journal
    };

    void serve(testing::Exchange& exchange);
    void sendCode(testing::Exchange& exchange);
    void verify(testing::Exchange& exchange);
    void refresh(testing::Exchange& exchange);
    void logout(testing::Exchange& exchange);
    void recognize(testing::Exchange& exchange);
    void clean(testing::Exchange& exchange);

    std::string respondWithSession(testing::Exchange& exchange, const std::string& email);
    // "issued-<n>", "unknown" or "missing"; never the token itself.
    std::string tokenIdentity(const std::optional<std::string>& token);
    std::optional<std::string> bearerToken(const testing::ReceivedRequest& request) const;
    nlohmann::json redactedHeaders(const testing::ReceivedRequest& request);
    void say(const std::string& line);

    const Options options_;
    StandInJournal journal_;
    ScriptFile script_;

    std::mutex mutex_;
    std::map<std::string, std::string> codes_;      // lower-cased e-mail -> code
    std::map<std::string, Session> accessTokens_;   // token -> session
    std::map<std::string, Session> refreshTokens_;  // token -> session
    std::size_t sessionsIssued_ = 0;
    std::size_t recognitionSessions_ = 0;
    std::size_t cleanupRequests_ = 0;
    std::mutex sayMutex_;

    // Last: its connection threads use the members above until it is gone.
    testing::LoopbackServer server_;
};

}  // namespace tellwick::standin
