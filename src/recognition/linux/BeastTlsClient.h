#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <string>
#include <variant>

#include "net/TlsTrust.h"

namespace tellwick::beastws {

// The TLS side of a wss:// connection: it always verifies the server's certificate chain and
// its host name, and sends SNI.
class BeastTlsClient {
  public:
    // A client context that believes the trust's authorities and verifies its peer.
    static std::variant<std::shared_ptr<boost::asio::ssl::context>, boost::system::error_code> context(
        const TlsTrust& trust);
    // Readies a stream of that context for the handshake with `host`.
    static boost::system::error_code prepare(boost::beast::ssl_stream<boost::beast::tcp_stream>& tls,
                                             const std::string& host);
};

}  // namespace tellwick::beastws
