/*
 * Serves scripted JSON answers to an auth client over a LoopbackServer, choosing each answer by
 * request path with the query string removed. Tests set answers per path with answer(), may block
 * a path with hold() until release(), and read the server's request journal through requests,
 * count and waitForCount. mutex_ guards the answers, held paths and the stopping_ flag, all shared
 * between test threads and the server's handler calls. The destructor sets stopping_ so that any
 * handler waiting on a held path aborts its exchange.
 */
#include "support/FakeAuthService.h"

namespace tellwick::testing {
namespace {

// Everything before the first '?', or the whole target if it has none.
std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

FakeAuthService::FakeAuthService(Security security)
    : server_([this](Exchange& exchange) { handle(exchange); }, security) {}

// Handlers blocked in a hold are woken, see stopping_, and abort their exchange instead of waiting
// forever.
FakeAuthService::~FakeAuthService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
}

// A later answer for the same path replaces the earlier one.
void FakeAuthService::answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

void FakeAuthService::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void FakeAuthService::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(path);
    }
    released_.notify_all();
}

std::string FakeAuthService::baseURL(std::string_view prefix) const {
    return server_.url(prefix);
}

const std::string& FakeAuthService::caFile() {
    return LoopbackServer::caFile();
}

std::vector<ReceivedRequest> FakeAuthService::requests() const {
    return server_.journal().requests;
}

std::size_t FakeAuthService::count(std::string_view path) const {
    std::size_t n = 0;
    // Counts by path alone, so "/token?grant_type=x" and "/token" both count as "/token".
    for (const auto& request : server_.journal().requests) n += pathOf(request.target) == path ? 1 : 0;
    return n;
}

bool FakeAuthService::waitForCount(std::string_view path, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    return server_.waitFor(
        [&](const Journal& journal) {
            std::size_t n = 0;
            for (const auto& request : journal.requests) n += pathOf(request.target) == path ? 1 : 0;
            return n >= count;
        },
        timeout);
}

// Builds a token response body; the user object is added only when an email is given.
std::string FakeAuthService::tokenResponse(const std::string& accessToken, const std::string& refreshToken,
                                           long expiresIn, const std::optional<std::string>& email) {
    // Test texts carry no characters that JSON would escape.
    std::string body = "{\"access_token\":\"" + accessToken +
                       "\",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(expiresIn) +
                       ",\"refresh_token\":\"" + refreshToken + "\"";
    if (email) body += ",\"user\":{\"id\":\"u1\",\"email\":\"" + *email + "\"}";
    return body + "}";
}

void FakeAuthService::handle(Exchange& exchange) {
    const auto path = std::string(pathOf(exchange.request().target));
    // Paths without a scripted answer get 404 with an empty JSON object.
    Answer answer{404, "{}"};
    {
        std::unique_lock lock(mutex_);
        // Waits while this path is held; stopping_ ends the wait too.
        released_.wait(lock, [&] { return stopping_ || !held_.contains(path); });
        if (stopping_) return exchange.abort();
        if (const auto found = answers_.find(path); found != answers_.end()) answer = found->second;
    }
    // A failed pause ends the exchange with no response.
    if (answer.delay.count() > 0 && !exchange.pause(answer.delay)) return;
    // drop closes the connection without a response, after any delay.
    if (answer.drop) return exchange.abort();
    exchange.respond(answer.status, {{"Content-Type", "application/json"}}, answer.body);
}

}  // namespace tellwick::testing
