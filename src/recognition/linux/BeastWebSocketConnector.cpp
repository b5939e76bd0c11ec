#include "recognition/linux/BeastWebSocketConnector.h"

#include "recognition/WebSocketEndpoint.h"
#include "recognition/linux/BeastConnection.h"
#include "recognition/linux/BeastFailure.h"
#include "recognition/linux/BeastTlsClient.h"

namespace tellwick {

BeastWebSocketConnector::BeastWebSocketConnector() : BeastWebSocketConnector(Options{}) {}

BeastWebSocketConnector::BeastWebSocketConnector(Options options) : options_(std::move(options)) {}

std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> BeastWebSocketConnector::connect(
    const std::string& url, std::stop_token stop) {
    const auto endpoint = WebSocketEndpoint::parse(url);
    if (!endpoint) {
        return WebSocketFailure{"tellwick", 0, "The address is not a ws:// or wss:// URL.", std::nullopt,
                                false};
    }
    // A plain stream needs no TLS context, hence the null where the secure path passes its
    // context.
    if (!endpoint->secure) {
        auto connection = std::make_shared<beastws::BeastConnection<beastws::PlainStream>>(options_, nullptr);
        if (auto failure = connection->open(*endpoint, stop)) return *failure;
        return connection;
    }

    std::shared_ptr<boost::asio::ssl::context> tls;
    {
        std::lock_guard lock(tlsMutex_);
        if (!tls_) {
            // A failure is not kept: the next connect tries again.
            auto context = beastws::BeastTlsClient::context(options_.trust);
            if (const auto* error = std::get_if<boost::system::error_code>(&context))
                return beastws::failureOf(*error, false);
            tls_ = std::get<std::shared_ptr<boost::asio::ssl::context>>(std::move(context));
        }
        tls = tls_;
    }
    auto connection = std::make_shared<beastws::BeastConnection<beastws::SecureStream>>(options_, tls, *tls);
    if (auto failure = connection->open(*endpoint, stop)) return *failure;
    return connection;
}

}  // namespace tellwick
