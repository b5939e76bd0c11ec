#include "recognition/linux/BeastTlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>

namespace tellwick::beastws {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using boost::system::error_code;

bool isIpLiteral(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

std::variant<std::shared_ptr<ssl::context>, error_code> BeastTlsClient::context(const TlsTrust& trust) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    error_code ec;
    if (trust.usesSystemStore()) {
        tls->set_default_verify_paths(ec);
    } else {
        // The authorities as read at launch, never the file again: its open would block for good
        // on a FIFO put in its place, and no stop reaches it.
        tls->add_certificate_authority(asio::buffer(trust.caPem), ec);
    }
    if (ec) return ec;
    tls->set_verify_mode(ssl::verify_peer);
    return tls;
}

error_code BeastTlsClient::prepare(boost::beast::ssl_stream<boost::beast::tcp_stream>& tls,
                                   const std::string& host) {
    SSL* native = tls.native_handle();
    // SNI carries host names only, never address literals.
    if (!isIpLiteral(host) && !SSL_set_tlsext_host_name(native, host.c_str()))
        return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    tls.set_verify_callback(ssl::host_name_verification(host));
    return {};
}

}  // namespace tellwick::beastws
