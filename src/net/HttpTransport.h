#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tellwick {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // The transfer fails when no byte moves for this long (connecting included).
    std::chrono::milliseconds idleTimeout{30000};
};

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;  // names as the server sent them
};

// A failure below HTTP: no answer, a broken connection, a timeout, a TLS refusal, or the caller's
// stop. Its texts come from the transport library only: never the URL, a header or a body, which
// may carry tokens or codes.
struct TransportError {
    std::string domain;  // e.g. "curl"
    long code = 0;       // the library's own number
    std::string description;
    bool timedOut = false;
    bool cancelled = false;  // the caller's stop token ended the transfer
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

// One HTTP exchange at a time per call; calls may run on several threads at once. Blocking:
// never call it on the main thread.
class HttpTransport {
  public:
    struct Handlers {
        // Once, when the status line and headers have arrived.
        std::function<void(const HttpResponseHead&)> onHead;
        // For each piece of the body as it arrives, split anywhere. Returning false stops the
        // transfer at once and closes the connection; perform then returns nothing.
        std::function<bool(std::string_view)> onBody;
    };

    virtual ~HttpTransport() = default;

    // Sends the request and streams the answer into the handlers. Returns nothing when the body
    // was read to its end (or the consumer stopped it), else the transport failure. A requested
    // stop token ends the transfer promptly with `cancelled` set.
    virtual std::optional<TransportError> perform(const HttpRequest& request, Handlers handlers,
                                                  std::stop_token stop) = 0;

    // The whole answer at once.
    std::variant<HttpResponse, TransportError> fetch(const HttpRequest& request, std::stop_token stop) {
        HttpResponse response;
        auto error = perform(request,
                             Handlers{[&](const HttpResponseHead& head) {
                                          response.status = head.status;
                                          response.headers = head.headers;
                                      },
                                      [&](std::string_view piece) {
                                          response.body.append(piece);
                                          return true;
                                      }},
                             std::move(stop));
        if (error) return *std::move(error);
        return response;
    }
};

}  // namespace tellwick
