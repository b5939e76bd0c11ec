/*
 * Sends a cleanup request over an HTTP transport and turns the event-stream response into sink
 * calls. stream hands each call to a background runner. run fetches an access token, and
 * makeRequest builds the POST. readEvents feeds the response bytes through a LineReader and an
 * SSEParser into handleSSEEvent. After the transfer returns, readEvents checks the result in a
 * fixed order, so that the sink gets one ending: no status, non-HTTP status, non-200, already
 * ended, line overflow, transport failure, then a trailing event. A stop request ends the stream
 * with only onEnd.
 */
#include "cleanup/linux/CurlCleanupClient.h"

#include <algorithm>

#include "cleanup/CleanupErrors.h"
#include "cleanup/CleanupPayloads.h"
#include "cleanup/LineReader.h"
#include "cleanup/SSEEventHandling.h"
#include "cleanup/SSEParser.h"
#include "foundation/LinkedStop.h"
#include "foundation/Log.h"
#include "net/SecretScrubber.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// Error bodies are kept up to this size plus one byte, so a longer body is noticed and fails to
// decode.
constexpr std::size_t kErrorBodyLimit = 8192;  // more than this is never a readable envelope

// Error, then end: the last two calls a sink receives on a failing stream.
void yieldError(const CleanupSink& sink, TWXError error) {
    sink.onEvent(CleanupEvent{CleanupEvent::Error{std::move(error)}});
    sink.onEnd();
}

}  // namespace

CurlCleanupClient::CurlCleanupClient(std::string url, AccessTokenProvider& tokenProvider,
                                     std::shared_ptr<HttpTransport> transport,
                                     std::chrono::milliseconds idleTimeout)
    : url_(std::move(url)),
      tokenProvider_(tokenProvider),
      transport_(std::move(transport)),
      idleTimeout_(idleTimeout) {}

CurlCleanupClient::~CurlCleanupClient() {
    // Requests stop on calls still running; the linked stop source built in stream carries it to
    // their transfers.
    calls_.stop();
}

void CurlCleanupClient::stream(const CleanupRequestBody& body, CleanupSink sink, std::stop_token stop) {
    // No wake: the transport watches the stop token itself.
    calls_.start([this, body, sink = std::move(sink), callerStop = std::move(stop)](std::stop_token own) {
        // The call ends on the caller's stop request or on this client's destruction.
        std::stop_source either;
        // Both links feed `either`, so run sees a stop from this client or from the caller through
        // one token.
        const LinkedStop ownLink(own, either);
        const LinkedStop callerLink(callerStop, either);
        // body and sink were captured by value, so the call does not depend on the caller's
        // objects.
        run(body, sink, either.get_token());
    });
}

HttpRequest CurlCleanupClient::makeRequest(const CleanupRequestBody& body, const std::string& token) const {
    HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.idleTimeout = idleTimeout_;
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "text/event-stream"},
                       {"Authorization", "Bearer " + token}};
    // If encoding throws, for example on text that is not UTF-8, the error is only logged and the
    // request is still sent.
    try {
        request.body = body.jsonText();
    } catch (const std::exception& error) {
        Log::cleanup().error("Cleanup body encode failed: {}", error.what());
    }
    return request;
}

void CurlCleanupClient::run(const CleanupRequestBody& body, const CleanupSink& sink, std::stop_token stop) {
    std::string token;
    try {
        token = tokenProvider_.accessToken(stop);
    } catch (...) {
        // A token failure during a stop counts as cancellation: only onEnd, with no error event.
        if (stop.stop_requested()) {
            sink.onEnd();
        } else {
            yieldError(sink, CleanupErrors::tokenProvider(std::current_exception()));
        }
        return;
    }
    // A stop that arrived while the token was fetched ends the stream before any network call.
    if (stop.stop_requested()) {
        sink.onEnd();
        return;
    }
    const auto request = makeRequest(body, token);
    Log::cleanup().info("POST {}", request.url);
    readEvents(request, token, sink, stop);
}

void CurlCleanupClient::readEvents(const HttpRequest& request, std::string_view token,
                                   const CleanupSink& sink, std::stop_token stop) {
    std::optional<int> status;
    std::string errorBody;
    SSEParser parser;
    std::string accumulated;
    LineReader lines;
    bool ended = false;  // done, error or an unreadable payload has finished the stream

    const LineReader::OnLine onLine = [&](const std::string& line) {
        // Returning false stops the LineReader, and the body handler passes that false back to the
        // transport.
        if (stop.stop_requested()) return false;
        if (auto event = parser.consume(line)) {
            if (handleSSEEvent(*event, accumulated, sink)) {
                ended = true;
                return false;
            }
        }
        return true;
    };
    HttpTransport::Handlers handlers{
        [&](const HttpResponseHead& head) { status = head.status; },
        [&](std::string_view piece) {
            // A non-200 body is collected rather than parsed. min clamps each append so errorBody
            // holds at most kErrorBodyLimit+1 bytes, and the handler returns false once it passes
            // the limit.
            if (status != 200) {
                errorBody.append(
                    piece.substr(0, std::min(piece.size(), kErrorBodyLimit + 1 - errorBody.size())));
                return errorBody.size() <= kErrorBodyLimit;
            }
            return lines.feed(piece, onLine);
        }};
    // status, errorBody, lines and ended are read only after perform returns.
    const auto failure = transport_->perform(request, handlers, stop);

    // No head means no HTTP answer. A cancellation ends quietly, a transport failure becomes
    // networkUnreachable, and a finish without a head becomes a non-HTTP error.
    if (!status) {
        if (stop.stop_requested() || (failure && failure->cancelled)) {
            sink.onEnd();
        } else if (failure) {
            yieldError(sink, CleanupErrors::transport(*failure));
        } else {
            yieldError(sink, CleanupErrors::nonHTTPResponse());
        }
        return;
    }
    // A status below 100 is not an HTTP status code.
    if (*status < 100) {
        yieldError(sink, CleanupErrors::nonHTTPResponse());
        return;
    }
    if (*status != 200) {
        // A read failure here only ends the reading: what arrived is judged as it is.
        if (const auto envelope = ProxyHTTPErrorEnvelope::decode(errorBody)) {
            // The token is scrubbed too, in case the server echoes the Authorization header in its
            // message.
            const auto message = SecretScrubber::scrubbed(envelope->error.message, {token});
            Log::cleanup().error("cleanup HTTP {} code={} message={}", *status, envelope->error.code,
                                 message);
            yieldError(sink, CleanupErrors::cleanupError(envelope->error.code, message));
        } else {
            Log::cleanup().error("cleanup HTTP {} (unparsed body, {} bytes)", *status, errorBody.size());
            yieldError(sink, CleanupErrors::unparsedHTTPError(*status));
        }
        return;
    }
    // handleSSEEvent already sent the ending during the transfer.
    if (ended) return;
    if (lines.overflowed()) {
        // The reading stopped at the limit; the transfer was ended there.
        if (stop.stop_requested()) {
            sink.onEnd();
        } else {
            yieldError(sink, CleanupErrors::lineTooLong(lines.maxLineBytes()));
        }
        return;
    }
    // A transfer that broke after a 200 head reports the transport error, unless it was cancelled.
    if (failure) {
        if (stop.stop_requested() || failure->cancelled) {
            sink.onEnd();
        } else {
            yieldError(sink, CleanupErrors::transport(*failure));
        }
        return;
    }
    if (!stop.stop_requested()) {
        // Delivers a last line that had no break, which may complete an event.
        lines.finish(onLine);
        if (ended) return;
    }
    // A stream that ends without a trailing blank line can still hold a complete event, so a final
    // done or error still counts.
    if (auto event = parser.flush()) {
        if (handleSSEEvent(*event, accumulated, sink)) return;
    }
    if (stop.stop_requested()) {
        sink.onEnd();
        return;
    }
    // Any other close is an error, even after tokens. The detail counts the characters received:
    // tokens "Hel", "lo" and " there" give 11.
    yieldError(sink, CleanupErrors::endedWithoutDone(unicode::graphemeCount(accumulated)));
}

}  // namespace tellwick
