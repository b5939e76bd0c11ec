/*
 * Stands in for the recognition and cleanup proxy on one loopback server. serve() routes each
 * exchange by path: a WebSocket upgrade on the recognition path plays a copy of the current
 * RecognitionScript through playRecognition, and a POST on the cleanup path runs the current
 * cleanup handler. Everything else gets a 404. mutex_ guards the script and the handler, which
 * tests may replace while sessions run. The token reader and the URL helpers read back from the
 * server's journal and port.
 */
#include "support/FakeProxyPeer.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace tellwick::testing {
namespace {

using Step = RecognitionScript::Step;
using Trigger = RecognitionScript::Trigger;

// Each '%' followed by two more characters becomes one byte read from those two as hex, so "a%41b"
// gives "aAb". A '%' in the last two places is copied as it is, and '+' is left unchanged.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// An empty result stands for "no type": binary frames, text that fails to parse (parse without
// exceptions yields a discarded value, which is not an object), and objects whose "type" is
// missing or not a string.
std::string typeOf(const WebSocketMessage& message) {
    if (message.binary) return {};
    const auto json = nlohmann::json::parse(message.payload, nullptr, false);
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string()) return {};
    return json["type"].get<std::string>();
}

}  // namespace

// Only the status differs from a default script. Any status other than 101 makes playRecognition
// answer with it and play no steps.
RecognitionScript RecognitionScript::rejectWith(int status) {
    RecognitionScript script;
    script.upgradeStatus_ = status;
    return script;
}

// The builders append in call order, and playRecognition plays the steps in exactly that order.
RecognitionScript& RecognitionScript::immediately(Step step) {
    steps_.push_back({Trigger{Trigger::Kind::immediately}, std::move(step)});
    return *this;
}
RecognitionScript& RecognitionScript::afterStart(Step step) {
    steps_.push_back({Trigger{Trigger::Kind::afterStart}, std::move(step)});
    return *this;
}
// The count is cumulative over the session, not counted from the previous step.
RecognitionScript& RecognitionScript::afterBinaryFrames(std::size_t count, Step step) {
    steps_.push_back({Trigger{Trigger::Kind::afterBinaryFrames, count}, std::move(step)});
    return *this;
}
RecognitionScript& RecognitionScript::afterEnd(Step step) {
    steps_.push_back({Trigger{Trigger::Kind::afterEnd}, std::move(step)});
    return *this;
}

RecognitionScript& RecognitionScript::withUpgradeHeaders(Headers headers) {
    upgradeHeaders_ = std::move(headers);
    return *this;
}

// The server calls serve on its connection threads, so serve can run for several sessions at once.
FakeProxyPeer::FakeProxyPeer(Security security)
    : server_([this](Exchange& exchange) { serve(exchange); }, security) {}

void FakeProxyPeer::setRecognitionScript(RecognitionScript script) {
    std::lock_guard lock(mutex_);
    recognition_ = std::move(script);
}

void FakeProxyPeer::setCleanupHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    cleanup_ = std::move(handler);
}

// With no Content-Length, the stream's end is the connection's end. writeHead marks the exchange
// as raw, so the server closes the connection once this handler returns. A pieceSize of 0 sends
// the body in one write.
Handler FakeProxyPeer::cleanupEvents(std::string body, std::size_t pieceSize,
                                     std::chrono::milliseconds delay) {
    return [body = std::move(body), pieceSize, delay](Exchange& exchange) {
        exchange.writeHead(
            200,
            {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}});
        if (pieceSize == 0) {
            exchange.write(body);
        } else {
            exchange.writeSplit(body, pieceSize, delay);
        }
    };
}

// event("delta", "{}") gives "event: delta\ndata: {}\n\n".
std::string FakeProxyPeer::event(std::string_view name, std::string_view data) {
    return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

std::string FakeProxyPeer::recognitionURL() const {
    return server_.webSocketUrl("/v1/asr/stream");
}
std::string FakeProxyPeer::cleanupURL() const {
    return server_.url("/v1/cleanup");
}
const std::string& FakeProxyPeer::caFile() {
    return LoopbackServer::caFile();
}

// One entry is added for every journaled request whose target starts with the recognition path,
// including requests that were refused. "?token=" must be the first query parameter; otherwise the
// entry is empty. Everything after it in the target is decoded.
std::vector<std::string> FakeProxyPeer::recognitionTokens() const {
    std::vector<std::string> tokens;
    for (const auto& request : server_.journal().requests) {
        if (!request.target.starts_with("/v1/asr/stream")) continue;
        const auto query = request.target.find("?token=");
        tokens.push_back(query == std::string::npos ? std::string{}
                                                    : percentDecoded(request.target.substr(query + 7)));
    }
    return tokens;
}

void FakeProxyPeer::serve(Exchange& exchange) {
    const auto& target = exchange.request().target;
    const auto path = target.substr(0, target.find('?'));
    if (path == "/v1/asr/stream" && exchange.request().webSocketUpgrade) {
        // The script is copied under the lock, so a later setRecognitionScript affects only
        // sessions that start afterwards.
        RecognitionScript script;
        {
            std::lock_guard lock(mutex_);
            script = recognition_;
        }
        playRecognition(exchange, script);
        return;
    }
    Handler cleanup;
    {
        std::lock_guard lock(mutex_);
        cleanup = cleanup_;
    }
    // A request on the recognition path that is not an upgrade falls through to the 404 as well.
    if (path == "/v1/cleanup" && exchange.request().method == "POST" && cleanup) {
        cleanup(exchange);
        return;
    }
    exchange.respond(404, {{"Content-Type", "text/plain"}}, "not here");
}

void FakeProxyPeer::playRecognition(Exchange& exchange, const RecognitionScript& script) {
    if (script.upgradeStatus() != 101) {
        exchange.respond(script.upgradeStatus(), {{"Content-Type", "text/plain"}}, "upgrade refused");
        return;
    }
    WebSocketPeer* peer = exchange.acceptWebSocket(script.upgradeHeaders());
    if (peer == nullptr) return;

    bool sawStart = false;
    bool sawEnd = false;
    std::size_t binaryFrames = 0;
    // The flags and the counter only ever grow. Once a trigger has been seen, every later step
    // with the same kind of trigger is due at once. For example, afterBinaryFrames(3) followed by
    // afterBinaryFrames(2) plays the second step straight after the first.
    const auto due = [&](const Trigger& trigger) {
        switch (trigger.kind) {
            case Trigger::Kind::immediately:
                return true;
            case Trigger::Kind::afterStart:
                return sawStart;
            case Trigger::Kind::afterBinaryFrames:
                return binaryFrames >= trigger.binaryFrames;
            case Trigger::Kind::afterEnd:
                return sawEnd;
        }
        return false;
    };
    // Steps play in their order; a step waits until its trigger has been seen.
    for (const auto& [trigger, step] : script.steps()) {
        while (!due(trigger)) {
            // Messages that do not meet the trigger are still read, and the server journals them.
            // A nullopt means the client left, and the remaining steps are dropped.
            const auto message = peer->read();
            if (!message) return;
            if (message->binary) {
                ++binaryFrames;
            } else if (const auto type = typeOf(*message); type == "start") {
                sawStart = true;
            } else if (type == "end") {
                sawEnd = true;
            }
        }
        switch (step.kind) {
            case Step::Kind::sendText:
                if (!peer->sendText(step.payload)) return;
                break;
            case Step::Kind::sendBinary:
                if (!peer->sendBinary(step.payload)) return;
                break;
            case Step::Kind::pause:
                if (!peer->pause(step.duration)) return;
                break;
            // close, drop and stall end the session, so any steps after them are never played.
            case Step::Kind::close:
                peer->close(step.code, step.payload);
                return;
            case Step::Kind::drop:
                peer->abort();
                return;
            case Step::Kind::stall:
                peer->stall();
                return;
            case Step::Kind::sendRaw:
                if (!peer->writeRaw(step.payload)) return;
                break;
        }
    }
    // The server journals the rest of the session until the client leaves.
}

}  // namespace tellwick::testing
