#pragma once

#include "net/HttpTransport.h"
#include "net/TlsTrust.h"

namespace tellwick {

// HttpTransport on libcurl. Peer and host-name verification are always on, redirects are never
// followed (a 3xx is the answer), and each call uses its own connection, closed at the end.
// Safe to call from several threads at once.
class CurlHttpTransport final : public HttpTransport {
  public:
    explicit CurlHttpTransport(TlsTrust trust = TlsTrust::systemStore());

    std::optional<TransportError> perform(const HttpRequest& request, Handlers handlers,
                                          std::stop_token stop) override;

  private:
    TlsTrust trust_;
};

}  // namespace tellwick
