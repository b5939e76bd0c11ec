#pragma once

#include <string>
#include <utility>

namespace tellwick {

// Which certificate authorities a TLS client believes. Production uses the system store; tests
// name a throwaway authority's PEM file, which is then the only one trusted.
struct TlsTrust {
    std::string caFile;  // empty: the system store

    static TlsTrust systemStore() { return {}; }
    static TlsTrust onlyAuthorityIn(std::string pemFile) { return TlsTrust{std::move(pemFile)}; }
    bool usesSystemStore() const { return caFile.empty(); }
};

}  // namespace tellwick
