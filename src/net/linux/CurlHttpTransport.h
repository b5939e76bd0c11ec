#pragma once

#include <memory>

#include "net/HttpTransport.h"
#include "net/TlsTrust.h"

namespace tellwick {

// HttpTransport on libcurl. Peer and host-name verification are always on, redirects are never
// followed (a 3xx is the answer), and each call uses its own connection, closed at the end.
// Safe to call from several threads at once. The system's authorities are loaded at the first
// request that needs them and shared by every later one, copies of the transport included: the
// trust never changes while the program runs, and loading them costs tens of milliseconds.
class CurlHttpTransport final : public HttpTransport {
  public:
    explicit CurlHttpTransport(TlsTrust trust = TlsTrust::systemStore());

    std::optional<TransportError> perform(const HttpRequest& request, Handlers handlers,
                                          std::stop_token stop) override;

    // The system's authorities as one store, made at the first request that needs them.
    class SystemAuthorities;

  private:
    TlsTrust trust_;
    std::shared_ptr<SystemAuthorities> systemAuthorities_;
};

}  // namespace tellwick
