/*
 * Runs an HTTPS LoopbackServer that answers sign-in by emailed code, token refresh, logout,
 * streaming recognition over a WebSocket and cleanup as an event stream. Every exchange goes
 * through serve, which journals it with redacted headers and routes it by path and method. Pending
 * codes, access and refresh tokens (each mapped to a Session with a serial) and the request
 * counters are shared across exchanges and guarded by mutex_. The journal and the script file lock
 * themselves. Answers come from the script file when it has a plan, and otherwise from the
 * built-in defaults. A script that fails during a request is journaled as "problem", and the
 * default answer is used.
 */
#include "stand-in-service/StandInService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/FakeProxyPeer.h"
#include "support/TestCertificateAuthority.h"

namespace tellwick::standin {
namespace {

using json = nlohmann::json;
using testing::Exchange;
using testing::ReceivedRequest;

// Reported to clients as expires_in. Access tokens leave the map only at logout, and refresh
// tokens only when used or at logout.
constexpr long kTokenLifetimeSeconds = 3600;

// Drops the query: "/v1/asr/stream?token=x" becomes "/v1/asr/stream". With no '?', the target is
// returned whole.
std::string pathOf(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

// Takes the first '&'-separated pair whose undecoded name matches exactly. A pair without '='
// gives an empty value. "%" followed by two hex digits is decoded, '+' becomes a space, and a
// malformed escape is kept literally. For example, "?a=1&token=ab%2Bc+d" gives "ab+c d" for
// "token". If the name is absent, the result is nullopt.
std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    auto query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            const auto raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
            std::string decoded;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                const auto hex = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    return -1;
                };
                // The i + 2 < size check keeps a trailing "%" or "%2" from reading past the value.
                if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
                    decoded.push_back(static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
                    i += 2;
                } else {
                    decoded.push_back(raw[i] == '+' ? ' ' : raw[i]);
                }
            }
            return decoded;
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

// Each byte goes through unsigned char, because std::tolower is undefined for negative values
// other than EOF.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Control characters from a client never reach the terminal.
std::string printable(std::string_view text) {
    std::string out;
    // Bytes below 0x20 and DEL become '?'. Bytes of 0x80 and above pass unchanged.
    for (const char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    return out;
}

// Gives two hex characters per byte, so 24 bytes yield 48 characters. Each byte is the low 8 bits
// of one random_device draw.
std::string randomHex(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = random() & 0xff;
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    return out;
}

// Six independent decimal digits, so a code may start with zeros.
std::string randomCode() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    for (int i = 0; i < 6; ++i) code.push_back(static_cast<char>('0' + digit(random)));
    return code;
}

// Created with `mode` (the sign-in code: 0600), never wider for a moment, and renamed over the
// file so a reader sees the old code or the new one. A temporary left by a crash, or a link put
// in its place, is replaced rather than written through.
void writeFileAtomically(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    const auto temporary = path.string() + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary);
    // open applies the umask to mode, and fchmod sets exactly mode.
    bool written = ::fchmod(fd, mode) == 0;  // the umask may only have narrowed it
    // Partial writes continue from where they stopped, and EINTR is retried. A zero or error
    // return ends the loop as a failure.
    for (std::size_t done = 0; written && done < text.size();) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    // A failure to close also counts as a failed write, and the temporary is removed.
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary);
    }
    // The temporary sits beside the target, so rename replaces the target in one step on the same
    // filesystem.
    std::filesystem::rename(temporary, path);
}

json parsedObject(const std::string& body) {
    auto parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Invalid JSON and non-objects both become null, so stringMember then answers nullopt.
    return parsed.is_object() ? parsed : json();
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void respondJSON(Exchange& exchange, int status, const json& body) {
    exchange.respond(status, {{"Content-Type", "application/json"}}, body.dump());
}

// The error envelope has the shape {"error":{"code":...,"message":...}}.
void respondEnvelope(Exchange& exchange, int status, const std::string& code, const std::string& message) {
    respondJSON(exchange, status, json{{"error", {{"code", code}, {"message", message}}}});
}

// Root mean square of 16-bit little-endian samples, as a fraction of full scale.
double rmsOf(std::string_view pcm) {
    // A trailing odd byte is ignored. Two samples of 16384 and -16384 give sqrt(16384²) / 32768 =
    // 0.5.
    const std::size_t samples = pcm.size() / 2;
    if (samples == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto low = static_cast<unsigned char>(pcm[2 * i]);
        const auto high = static_cast<unsigned char>(pcm[2 * i + 1]);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        sum += static_cast<double>(value) * value;
    }
    return std::sqrt(sum / static_cast<double>(samples)) / 32768.0;
}

double rounded(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    // rounded(0.123456, 3) gives 0.123.
    return std::round(value * scale) / scale;
}

// The transcript word by word, its first letter capitalised, each word but the last with the
// space after it.
std::vector<std::string> wordTokens(std::string transcript) {
    const auto first = transcript.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    transcript = transcript.substr(first, transcript.find_last_not_of(" \t\n") - first + 1);
    if (transcript[0] >= 'a' && transcript[0] <= 'z')
        transcript[0] = static_cast<char>(transcript[0] - 'a' + 'A');
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // After trimming and capitalising an initial ASCII a–z letter, each token runs to the start of
    // the next word, so runs of spaces stay with the word before them. " call jon  tomorrow "
    // gives "Call ", "jon  " and "tomorrow". Tabs and newlines inside the text do not split it.
    // Whitespace-only text gives no tokens.
    while (start < transcript.size()) {
        auto end = transcript.find(' ', start);
        end = end == std::string::npos ? transcript.size() : transcript.find_first_not_of(' ', end);
        if (end == std::string::npos) end = transcript.size();
        tokens.push_back(transcript.substr(start, end - start));
        start = end;
    }
    return tokens;
}

std::string secondsText(double seconds) {
    char text[32];
    // One decimal place: 1.96 seconds gives "2.0".
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

// journal_ and script_ are built from paths inside options_, so options_ must already hold its
// moved value when they are built.
StandInService::StandInService(Options options)
    : options_(std::move(options)),
      journal_(options_.journal),
      script_(options_.script),
      server_(
          [this](Exchange& exchange) { serve(exchange); },
          testing::LoopbackServer::Options{testing::Security::tls, options_.port, /*recordTraffic=*/false}) {
    // current throws std::runtime_error, which then leaves the constructor.
    script_.current();  // a broken script stops the start, not the first dictation
    // The started line records the port the server actually listens on.
    journal_.write({{"event", "started"}, {"port", port()}});
}

StandInService::~StandInService() = default;

std::uint16_t StandInService::port() const {
    return server_.port();
}

std::string StandInService::hostPort() const {
    return "127.0.0.1:" + std::to_string(port());
}

const std::string& StandInService::authorityPem() {
    return testing::TestCertificateAuthority::shared().caPem();
}

// sayMutex_ keeps the callback from running on two exchanges at once. Without a callback, nothing
// is said.
void StandInService::say(const std::string& line) {
    if (!options_.say) return;
    std::lock_guard lock(sayMutex_);
    options_.say(line);
}

// The scheme is compared case-insensitively. A header of exactly "Bearer " gives nullopt. The
// token is the rest of the header, unchanged.
std::optional<std::string> StandInService::bearerToken(const ReceivedRequest& request) const {
    const auto header = request.header("Authorization");
    if (!header || header->size() <= 7 || lowered(header->substr(0, 7)) != "bearer ") return std::nullopt;
    return header->substr(7);
}

// Gives "missing" for an absent or empty token, "unknown" for one never issued or already revoked,
// and "issued-N" for the session with serial N. The journal uses this in place of the token
// itself.
std::string StandInService::tokenIdentity(const std::optional<std::string>& token) {
    if (!token || token->empty()) return "missing";
    std::lock_guard lock(mutex_);
    const auto found = accessTokens_.find(*token);
    return found == accessTokens_.end() ? "unknown" : "issued-" + std::to_string(found->second.serial);
}

// Header names are lowercased, so a repeated name keeps only its last value. A bearer
// Authorization header is shown by its identity, and any other scheme is fully redacted. Values of
// apikey, cookie and sec-websocket-key are always replaced.
json StandInService::redactedHeaders(const ReceivedRequest& request) {
    json headers = json::object();
    for (const auto& [name, value] : request.headers) {
        const auto key = lowered(name);
        if (key == "authorization") {
            const auto token = bearerToken(request);
            headers[key] = token ? "Bearer <" + tokenIdentity(token) + ">" : "<redacted>";
        } else if (key == "apikey" || key == "cookie" || key == "sec-websocket-key") {
            headers[key] = "<redacted>";
        } else {
            headers[key] = value;
        }
    }
    return headers;
}

// Each request is journaled before routing, so 404s appear too. The token endpoint also needs
// grant_type=refresh_token in the query. Recognition answers only a WebSocket upgrade.
void StandInService::serve(Exchange& exchange) {
    const auto& request = exchange.request();
    const auto path = pathOf(request.target);
    journal_.write({{"event", "request"},
                    {"connection", request.connection},
                    {"method", request.method},
                    {"path", path},
                    {"headers", redactedHeaders(request)},
                    {"bodyBytes", request.body.size()}});
    const bool post = request.method == "POST";
    if (path == "/auth/v1/otp" && post) return sendCode(exchange);
    if (path == "/auth/v1/verify" && post) return verify(exchange);
    if (path == "/auth/v1/token" && post && queryValue(request.target, "grant_type") == "refresh_token")
        return refresh(exchange);
    if (path == "/auth/v1/logout" && post) return logout(exchange);
    if (path == "/v1/asr/stream" && request.webSocketUpgrade) return recognize(exchange);
    if (path == "/v1/cleanup" && post) return clean(exchange);
    respondEnvelope(exchange, 404, "not_found", "The stand-in service has nothing at " + path);
}

// An email is required. The code is the script's signInCode, or six random digits. It is stored
// under the lowercased email, replacing any earlier code for that address, and is written to
// codeFile when one is set.
void StandInService::sendCode(Exchange& exchange) {
    const auto email = stringMember(parsedObject(exchange.request().body), "email");
    if (!email || email->empty()) {
        journal_.write({{"event", "otp"}, {"accepted", false}});
        return respondJSON(
            exchange, 400,
            {{"code", 400}, {"error_code", "validation_failed"}, {"msg", "An email address is required"}});
    }
    std::string code;
    try {
        code = script_.current().signInCode.value_or(randomCode());
    } catch (const std::exception& failure) {
        journal_.write({{"event", "problem"}, {"what", failure.what()}});
        code = randomCode();
    }
    {
        std::lock_guard lock(mutex_);
        codes_[lowered(*email)] = code;
    }
    if (options_.codeFile) writeFileAtomically(*options_.codeFile, code + "\n", 0600);
    journal_.write({{"event", "otp"}, {"accepted", true}, {"email", *email}});
    say("Sign-in code for " + printable(*email) + ": " + code);
    respondJSON(exchange, 200, json::object());
}

// Each session gets a new access token and a new refresh token sharing one serial. The serial
// comes from a counter under the mutex, so the first session is issued-1. The returned identity is
// for the journal.
std::string StandInService::respondWithSession(Exchange& exchange, const std::string& email) {
    Session session{email, 0};
    const auto access = "standin-access-" + randomHex(24);
    const auto refreshToken = "standin-refresh-" + randomHex(24);
    {
        std::lock_guard lock(mutex_);
        session.serial = ++sessionsIssued_;
        accessTokens_[access] = session;
        refreshTokens_[refreshToken] = session;
    }
    json body{{"access_token", access},
              {"token_type", "bearer"},
              {"expires_in", kTokenLifetimeSeconds},
              {"refresh_token", refreshToken},
              {"user", {{"id", "stand-in-user-" + lowered(email)}, {"email", email}}}};
    respondJSON(exchange, 200, body);
    return "issued-" + std::to_string(session.serial);
}

// The email is lowercased for lookup, so one differing only in letter case finds the code; the
// code itself must match exactly. A missing email or code, a wrong code and a reused code all get
// the same 403.
void StandInService::verify(Exchange& exchange) {
    const auto body = parsedObject(exchange.request().body);
    const auto email = stringMember(body, "email");
    const auto code = stringMember(body, "token");
    bool accepted = false;
    if (email && code) {
        std::lock_guard lock(mutex_);
        const auto found = codes_.find(lowered(*email));
        accepted = found != codes_.end() && found->second == *code;
        if (accepted) codes_.erase(found);  // a code signs in once
    }
    if (!accepted) {
        journal_.write({{"event", "verify"}, {"accepted", false}, {"email", email.value_or("")}});
        return respondJSON(
            exchange, 403,
            {{"code", 403}, {"error_code", "otp_expired"}, {"msg", "Token has expired or is invalid"}});
    }
    // The session keeps the email as sent to verify, not lowercased.
    const auto identity = respondWithSession(exchange, *email);
    journal_.write({{"event", "verify"}, {"accepted", true}, {"email", *email}, {"issued", identity}});
    say("Signed in: " + printable(*email));
}

// The new session keeps the email but gets a new serial. The access token paired with the spent
// refresh token stays valid.
void StandInService::refresh(Exchange& exchange) {
    const auto token = stringMember(parsedObject(exchange.request().body), "refresh_token");
    std::optional<Session> session;
    if (token) {
        std::lock_guard lock(mutex_);
        if (const auto found = refreshTokens_.find(*token); found != refreshTokens_.end()) {
            session = found->second;
            refreshTokens_.erase(found);  // refresh tokens are used once
        }
    }
    if (!session) {
        journal_.write({{"event", "refresh"}, {"accepted", false}});
        return respondJSON(exchange, 400,
                           {{"error", "invalid_grant"},
                            {"error_description", "Invalid Refresh Token: Refresh Token Not Found"}});
    }
    const auto identity = respondWithSession(exchange, session->email);
    journal_.write({{"event", "refresh"}, {"accepted", true}, {"issued", identity}});
}

// Always answers 204, even for an unknown token. A known access token is removed along with every
// refresh token sharing its serial. The identity is taken before the removal, so the journal names
// the session that was closed.
void StandInService::logout(Exchange& exchange) {
    const auto token = bearerToken(exchange.request());
    const auto identity = tokenIdentity(token);
    if (token) {
        std::lock_guard lock(mutex_);
        if (const auto found = accessTokens_.find(*token); found != accessTokens_.end()) {
            const auto serial = found->second.serial;
            std::erase_if(refreshTokens_, [&](const auto& entry) { return entry.second.serial == serial; });
            accessTokens_.erase(found);
        }
    }
    journal_.write({{"event", "logout"}, {"token", identity}});
    exchange.respond(204, {}, "");
}

// The token comes from the query, not a header. Only a missing or empty token is refused; an
// unknown one is accepted. Refused sessions still take a session number.
void StandInService::recognize(Exchange& exchange) {
    const auto token = queryValue(exchange.request().target, "token");
    const auto identity = tokenIdentity(token);
    std::size_t session = 0;
    {
        std::lock_guard lock(mutex_);
        session = ++recognitionSessions_;
    }
    journal_.write({{"event", "asr.open"}, {"session", session}, {"token", identity}});
    if (identity == "missing") {
        exchange.respond(401, {{"Content-Type", "text/plain"}}, "missing token");
        journal_.write({{"event", "asr.refused"}, {"session", session}, {"status", 401}});
        return;
    }
    std::optional<RecognitionPlan> plan;
    // The plan is taken only after the token check, so a refused session consumes no script entry.
    try {
        plan = script_.nextRecognition();
    } catch (const std::exception& failure) {
        journal_.write({{"event", "problem"}, {"what", failure.what()}});
    }
    auto* peer = exchange.acceptWebSocket({});
    // If the upgrade is not accepted, nothing more is journaled.
    if (peer == nullptr) return;

    const auto opened = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     opened)
            .count();
    };
    std::size_t audioBytes = 0;
    std::size_t audioFrames = 0;
    std::size_t voicedFrames = 0;
    bool sawEnd = false;
    // audioSeconds divides bytes by 32000, so 64000 bytes report 2.0.
    const auto totals = [&] {
        return json{{"audioBytes", audioBytes},
                    {"audioFrames", audioFrames},
                    {"audioSeconds", rounded(static_cast<double>(audioBytes) / 32000.0, 3)},
                    {"voicedFrames", voicedFrames}};
    };
    const auto sendError = [&](const RecognitionPlan::Error& error) {
        peer->sendText(json{{"type", "error"}, {"code", error.code}, {"message", error.message}}.dump());
        journal_.write({{"event", "asr.answered"}, {"session", session}, {"error", error.code}});
    };

    // Binary messages count as audio, and text messages are parsed for their type. A peer that
    // leaves before "end" is journaled with beforeEnd true and gets no answer.
    while (!sawEnd) {
        const auto message = peer->read();
        if (!message) {
            auto line = totals();
            line.update({{"event", "asr.closed"}, {"session", session}, {"beforeEnd", true}, {"ms", ms()}});
            journal_.write(std::move(line));
            return;
        }
        if (message->binary) {
            ++audioFrames;
            audioBytes += message->payload.size();
            journal_.write({{"event", "asr.audio"},
                            {"session", session},
                            {"bytes", message->payload.size()},
                            {"ms", ms()},
                            {"rms", rounded(rmsOf(message->payload), 5)}});
            continue;
        }
        const auto frame = parsedObject(message->payload);
        const auto type = stringMember(frame, "type").value_or("");
        if (type == "start") {
            journal_.write({{"event", "asr.start"},
                            {"session", session},
                            {"ms", ms()},
                            {"languageHints", frame.value("languageHints", json())},
                            {"dictionary", frame.value("dictionary", json())}});
            // An error planned for after the start is sent on each start frame. The loop still
            // runs on until the end frame.
            if (plan && plan->error && plan->error->afterStart) sendError(*plan->error);
        } else if (type == "voiced") {
            ++voicedFrames;
            journal_.write({{"event", "asr.voiced"}, {"session", session}, {"ms", ms()}});
        } else if (type == "end") {
            sawEnd = true;
            auto line = totals();
            line.update({{"event", "asr.end"}, {"session", session}, {"ms", ms()}});
            journal_.write(std::move(line));
        } else {
            journal_.write({{"event", "asr.unexpected"},
                            {"session", session},
                            {"ms", ms()},
                            {"type", type},
                            {"bytes", message->payload.size()}});
        }
    }

    // An after-start error was already sent, so this branch sends nothing more. Otherwise the
    // answer is the scripted finals, or one sentence such as "received 2.0 seconds of audio and 3
    // voiced frames", followed by "done".
    if (plan && plan->error) {
        if (!plan->error->afterStart) sendError(*plan->error);
    } else {
        std::vector<RecognitionPlan::Final> finals;
        if (plan && !plan->finals.empty()) {
            finals = plan->finals;
        } else {
            finals.push_back({"The stand-in service received " +
                              secondsText(static_cast<double>(audioBytes) / 32000.0) +
                              " seconds of audio and " + std::to_string(voicedFrames) + " voiced frames."});
        }
        json texts = json::array();
        for (const auto& final : finals) {
            peer->sendText(
                json{{"type", "final"}, {"text", final.text}, {"language", final.language}}.dump());
            texts.push_back(final.text);
        }
        peer->sendText(R"({"type":"done"})");
        journal_.write({{"event", "asr.answered"}, {"session", session}, {"finals", texts}});
    }
    // Whatever the client still sends is journaled until it leaves.
    while (const auto message = peer->read()) {
        journal_.write({{"event", "asr.unexpected"},
                        {"session", session},
                        {"ms", ms()},
                        {"binary", message->binary},
                        {"bytes", message->payload.size()}});
    }
    // Reached once the client closes after the answer.
    journal_.write({{"event", "asr.closed"}, {"session", session}, {"beforeEnd", false}, {"ms", ms()}});
}

// A missing bearer token gets a 401, while an unknown one is accepted. The body is journaled both
// parsed (or as raw text if it is not JSON) and as sent. A body without a textual transcript gets
// a 400 before the script is consulted, so neither refusal consumes a cleanup entry.
void StandInService::clean(Exchange& exchange) {
    const auto& request = exchange.request();
    const auto identity = tokenIdentity(bearerToken(request));
    std::size_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++cleanupRequests_;
    }
    const auto body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    journal_.write({{"event", "cleanup.request"},
                    {"request", number},
                    {"token", identity},
                    {"headers", redactedHeaders(request)},
                    {"body", body.is_discarded() ? json(request.body) : body},
                    {"bodyText", request.body}});
    if (identity == "missing") {
        journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"status", 401}});
        return respondEnvelope(exchange, 401, "unauthorized", "Missing bearer token");
    }
    const auto transcript = stringMember(body, "transcript");
    if (!transcript) {
        journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"status", 400}});
        return respondEnvelope(exchange, 400, "bad_request", "The body has no transcript");
    }
    std::optional<CleanupPlan> plan;
    try {
        plan = script_.nextCleanup();
    } catch (const std::exception& failure) {
        journal_.write({{"event", "problem"}, {"what", failure.what()}});
    }
    // The unauthorized failure is a plain HTTP 401, sent before any event-stream header.
    if (plan && plan->failure == CleanupPlan::Failure::unauthorized) {
        journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"status", 401}});
        return respondEnvelope(exchange, 401, "unauthorized", "Session expired");
    }
    // The stream head is written before the remaining failures, so quota and silence both happen
    // inside a 200 event stream.
    exchange.writeHead(
        200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}});
    using testing::FakeProxyPeer;
    if (plan && plan->failure == CleanupPlan::Failure::quotaExceeded) {
        exchange.write(FakeProxyPeer::event(
            "error", json{{"code", "quota_exceeded"}, {"message", "Weekly word limit reached"}}.dump()));
        journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"error", "quota_exceeded"}});
        return;
    }
    if (plan && plan->failure == CleanupPlan::Failure::noToken) {
        journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"silent", true}});
        exchange.stall();
        // Journaled once stall returns, after the silent stream ends.
        journal_.write({{"event", "cleanup.closed"}, {"request", number}});
        return;
    }
    // Scripted tokens win even when the list is empty; then only "done" is sent. Without a
    // scripted list, the transcript is split by wordTokens.
    const auto tokens = plan && plan->tokens ? *plan->tokens : wordTokens(*transcript);
    // With no plan, the delay is the CleanupPlan default of 40 ms, the same as for a plan without
    // tokenDelayMs.
    const auto delay = plan ? plan->tokenDelay : CleanupPlan{}.tokenDelay;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The pause comes only between tokens. If a pause or a write fails, the method returns
        // without "done" and without journaling an answer.
        if (i > 0 && !exchange.pause(delay)) return;
        if (!exchange.write(FakeProxyPeer::event("token", json{{"text", tokens[i]}}.dump()))) return;
    }
    exchange.write(FakeProxyPeer::event("done", R"({"version":"stand-in-1"})"));
    journal_.write({{"event", "cleanup.answered"}, {"request", number}, {"tokens", tokens}});
}

}  // namespace tellwick::standin
