#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tellwick::testing {

// A server's private key and certificate chain, PEM encoded, ready for an asio ssl::context.
struct ServerIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A throwaway certificate authority made in memory at test time, with its certificate in a
// temporary PEM file for clients to trust. The file goes away with the authority.
class TestCertificateAuthority {
  public:
    // The process's authority, made once: the one loopback servers present by default.
    static const TestCertificateAuthority& shared();
    // A second authority that no client trusts, for servers that must be refused.
    static const TestCertificateAuthority& stranger();

    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& caFile() const;
    const std::string& caPem() const;
    // Valid for 127.0.0.1 and localhost.
    const ServerIdentity& loopbackIdentity() const;
    // A certificate for other names, e.g. to see host-name verification refuse a server.
    ServerIdentity issue(const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ipAddresses) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tellwick::testing
